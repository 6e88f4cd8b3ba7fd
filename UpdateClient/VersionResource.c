#include "VersionResource.h"

#include "ByteReader.h"

/* Offsets into the headers and the resource tables, all little-endian. */
enum {
    MZ_NEW_HEADER_OFFSET = 0x3c,
    PE_SIGNATURE_SIZE = 4,
    FILE_HEADER_SIZE = 20,
    FH_SECTION_COUNT = 2,
    FH_OPTIONAL_HEADER_SIZE = 16,
    OH_MAGIC_PE32 = 0x10b,
    OH_MAGIC_PE32_PLUS = 0x20b,
    OH_DIRECTORY_COUNT_PE32 = 92,
    OH_DIRECTORY_COUNT_PE32_PLUS = 108,
    DIRECTORY_ENTRY_SIZE = 8,
    DIRECTORY_RESOURCES = 2,
    SECTION_HEADER_SIZE = 40,
    SH_VIRTUAL_ADDRESS = 12,
    SH_RAW_SIZE = 16,
    SH_RAW_OFFSET = 20,
    RD_NAMED_COUNT = 12,
    RD_ID_COUNT = 14,
    RD_SIZE = 16,
    RD_ENTRY_SIZE = 8,
    DATA_ENTRY_SIZE = 16,
    RT_VERSION_ID = 16,
    VS_VERSION_INFO_ID = 1,
    VI_KEY = 6,
    VI_FIXED_INFO = 40, /* after the 6-byte header and "VS_VERSION_INFO\0", aligned to 4 bytes */
    FIXED_INFO_SIZE = 52,
    FI_FILE_VERSION_MS = 8,
    FI_FILE_VERSION_LS = 12
};

#define ENTRY_HIGH_BIT 0x80000000u
#define FIXED_INFO_SIGNATURE 0xfeef04bdu
/* An entry at the language level: the first one, whichever language it is. */
#define ANY_ID 0xffffffffu

static const char versionInfoKey[] = "VS_VERSION_INFO";

typedef struct Sections {
    uint64_t table;
    uint16_t count;
} Sections;

/* The file's bytes from rva to the end of the raw data of the section that holds it (cut at the end
 * of the file); none when no section's raw data holds it. */
static KorvelBytes AtRva(KorvelBytes image, Sections sections, uint32_t rva)
{
    KorvelBytes found = {0, 0};
    uint16_t i;
    for (i = 0; i < sections.count; ++i) {
        const uint64_t header = sections.table + (uint64_t)i * SECTION_HEADER_SIZE;
        const uint32_t address = KorvelRead32(image, header + SH_VIRTUAL_ADDRESS);
        const uint64_t rawSize = KorvelRead32(image, header + SH_RAW_SIZE);
        const uint64_t start = KorvelRead32(image, header + SH_RAW_OFFSET) + (uint64_t)(rva - address);
        uint64_t end = KorvelRead32(image, header + SH_RAW_OFFSET) + rawSize;
        if (rva < address || rva - address >= rawSize)
            continue;
        if (end > image.size)
            end = image.size;
        if (start < end) {
            found.data = image.data + start;
            found.size = end - start;
        }
        return found;
    }
    return found;
}

/* The section table and the resource directory's address from the headers. */
static KorvelVersionVerdict ReadHeaders(KorvelBytes image, Sections* sections, uint32_t* resourceRva)
{
    uint64_t fileHeader, optional, directories;
    uint32_t directoryCount;
    uint16_t optionalSize, magic;
    if (!KorvelWithin(image, 0, MZ_NEW_HEADER_OFFSET + 4) || image.data[0] != 'M' || image.data[1] != 'Z')
        return KORVEL_VERSION_NOT_AN_IMAGE;
    fileHeader = (uint64_t)KorvelRead32(image, MZ_NEW_HEADER_OFFSET) + PE_SIGNATURE_SIZE;
    if (!KorvelWithin(image, fileHeader - PE_SIGNATURE_SIZE, PE_SIGNATURE_SIZE + FILE_HEADER_SIZE) ||
        KorvelRead32(image, fileHeader - PE_SIGNATURE_SIZE) != 0x4550u)
        return KORVEL_VERSION_NOT_AN_IMAGE;
    optional = fileHeader + FILE_HEADER_SIZE;
    optionalSize = KorvelRead16(image, fileHeader + FH_OPTIONAL_HEADER_SIZE);
    sections->table = optional + optionalSize;
    sections->count = KorvelRead16(image, fileHeader + FH_SECTION_COUNT);
    if (optionalSize < 2 || !KorvelWithin(image, optional, optionalSize) ||
        !KorvelWithin(image, sections->table, (uint64_t)sections->count * SECTION_HEADER_SIZE))
        return KORVEL_VERSION_NOT_AN_IMAGE;
    magic = KorvelRead16(image, optional);
    if (magic != OH_MAGIC_PE32 && magic != OH_MAGIC_PE32_PLUS)
        return KORVEL_VERSION_NOT_AN_IMAGE;
    directories = optional + (magic == OH_MAGIC_PE32 ? OH_DIRECTORY_COUNT_PE32 : OH_DIRECTORY_COUNT_PE32_PLUS);
    if (optionalSize < directories - optional + 4)
        return KORVEL_VERSION_NOT_AN_IMAGE;
    directoryCount = KorvelRead32(image, directories);
    directories += 4 + DIRECTORY_RESOURCES * DIRECTORY_ENTRY_SIZE;
    if (directoryCount <= DIRECTORY_RESOURCES || optionalSize < directories - optional + DIRECTORY_ENTRY_SIZE)
        return KORVEL_VERSION_NO_RESOURCE;
    *resourceRva = KorvelRead32(image, directories);
    return *resourceRva != 0 && KorvelRead32(image, directories + 4) != 0 ? KORVEL_VERSION_FOUND
                                                                    : KORVEL_VERSION_NO_RESOURCE;
}

/* Follows the entry numbered id (or the first, for ANY_ID) of the resource directory at *offset:
 * *offset becomes where it points, a directory when isDirectory, a data entry otherwise. */
static KorvelVersionVerdict Enter(KorvelBytes resources, uint64_t* offset, uint32_t id, int isDirectory)
{
    uint64_t entry;
    uint32_t count, i;
    if (!KorvelWithin(resources, *offset, RD_SIZE))
        return KORVEL_VERSION_DAMAGED;
    count = (uint32_t)KorvelRead16(resources, *offset + RD_NAMED_COUNT) + KorvelRead16(resources, *offset + RD_ID_COUNT);
    if (!KorvelWithin(resources, *offset + RD_SIZE, (uint64_t)count * RD_ENTRY_SIZE))
        return KORVEL_VERSION_DAMAGED;
    for (i = 0; i < count; ++i) {
        uint32_t target;
        entry = *offset + RD_SIZE + (uint64_t)i * RD_ENTRY_SIZE;
        if (id != ANY_ID && KorvelRead32(resources, entry) != id)
            continue;
        target = KorvelRead32(resources, entry + 4);
        if (((target & ENTRY_HIGH_BIT) != 0) != (isDirectory != 0))
            return KORVEL_VERSION_DAMAGED;
        *offset = target & ~ENTRY_HIGH_BIT;
        return KORVEL_VERSION_FOUND;
    }
    return KORVEL_VERSION_NO_RESOURCE;
}

/* The version resource's bytes: type RT_VERSION, name 1, its first language. */
static KorvelVersionVerdict FindVersionInfo(KorvelBytes image, Sections sections, uint32_t resourceRva, KorvelBytes* info)
{
    const KorvelBytes resources = AtRva(image, sections, resourceRva);
    uint64_t offset = 0;
    uint32_t size;
    KorvelVersionVerdict verdict = Enter(resources, &offset, RT_VERSION_ID, 1);
    if (verdict == KORVEL_VERSION_FOUND)
        verdict = Enter(resources, &offset, VS_VERSION_INFO_ID, 1);
    if (verdict == KORVEL_VERSION_FOUND)
        verdict = Enter(resources, &offset, ANY_ID, 0);
    if (verdict != KORVEL_VERSION_FOUND)
        return verdict;
    if (!KorvelWithin(resources, offset, DATA_ENTRY_SIZE))
        return KORVEL_VERSION_DAMAGED;
    *info = AtRva(image, sections, KorvelRead32(resources, offset));
    size = KorvelRead32(resources, offset + 4);
    if (info->size < size)
        return KORVEL_VERSION_DAMAGED;
    info->size = size;
    return KORVEL_VERSION_FOUND;
}

static int HasVersionInfoKey(KorvelBytes info)
{
    uint64_t i;
    for (i = 0; i < sizeof versionInfoKey; ++i) {
        if (KorvelRead16(info, VI_KEY + 2 * i) != (unsigned char)versionInfoKey[i])
            return 0;
    }
    return 1;
}

/* VS_VERSIONINFO: its length, its key, then VS_FIXEDFILEINFO with its signature. */
static KorvelVersionVerdict ReadFixedInfo(KorvelBytes info, uint16_t version[4])
{
    uint32_t mostSignificant, leastSignificant;
    if (!KorvelWithin(info, 0, VI_FIXED_INFO + FIXED_INFO_SIZE) || KorvelRead16(info, 0) < VI_FIXED_INFO + FIXED_INFO_SIZE ||
        KorvelRead16(info, 0) > info.size || KorvelRead16(info, 2) < FIXED_INFO_SIZE || !HasVersionInfoKey(info) ||
        KorvelRead32(info, VI_FIXED_INFO) != FIXED_INFO_SIGNATURE)
        return KORVEL_VERSION_DAMAGED;
    mostSignificant = KorvelRead32(info, VI_FIXED_INFO + FI_FILE_VERSION_MS);
    leastSignificant = KorvelRead32(info, VI_FIXED_INFO + FI_FILE_VERSION_LS);
    version[0] = (uint16_t)(mostSignificant >> 16);
    version[1] = (uint16_t)(mostSignificant & 0xffffu);
    version[2] = (uint16_t)(leastSignificant >> 16);
    version[3] = (uint16_t)(leastSignificant & 0xffffu);
    return KORVEL_VERSION_FOUND;
}

KorvelVersionVerdict KorvelReadFileVersion(const unsigned char* image, size_t size, uint16_t version[4])
{
    KorvelBytes bytes, info;
    Sections sections;
    uint32_t resourceRva = 0;
    KorvelVersionVerdict verdict;
    bytes.data = image;
    bytes.size = size;
    verdict = ReadHeaders(bytes, &sections, &resourceRva);
    if (verdict == KORVEL_VERSION_FOUND)
        verdict = FindVersionInfo(bytes, sections, resourceRva, &info);
    if (verdict == KORVEL_VERSION_FOUND)
        verdict = ReadFixedInfo(info, version);
    return verdict;
}
