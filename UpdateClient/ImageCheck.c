#include "ImageCheck.h"

#include "ByteReader.h"

/* Offsets into the headers, all little-endian. */
enum {
    MZ_NEW_HEADER_OFFSET = 0x3c,
    PE_SIGNATURE_SIZE = 4,
    FILE_HEADER_SIZE = 20,
    FH_MACHINE = 0,
    FH_SECTION_COUNT = 2,
    FH_SYMBOL_TABLE = 8,
    FH_SYMBOL_COUNT = 12,
    FH_OPTIONAL_HEADER_SIZE = 16,
    FH_CHARACTERISTICS = 18,
    CHARACTERISTIC_EXECUTABLE = 0x0002,
    CHARACTERISTIC_DLL = 0x2000,
    OH_MAGIC_PE32 = 0x10b,
    OH_MAGIC_PE32_PLUS = 0x20b,
    OH_SIZE_OF_HEADERS = 60,
    OH_SUBSYSTEM = 68,
    SUBSYSTEM_WINDOWS_GUI = 2,
    SUBSYSTEM_WINDOWS_CONSOLE = 3,
    MACHINE_AMD64 = 0x8664,
    MACHINE_ARM64 = 0xaa64,
    OH_DIRECTORY_COUNT_PE32 = 92,
    OH_DIRECTORY_COUNT_PE32_PLUS = 108,
    DIRECTORY_ENTRY_SIZE = 8,
    DIRECTORY_CERTIFICATES = 4,
    SECTION_HEADER_SIZE = 40,
    SH_RAW_SIZE = 16,
    SH_RAW_OFFSET = 20,
    SYMBOL_SIZE = 18,
    STRING_TABLE_LENGTH_SIZE = 4
};

/* Offset of the PE file header (after the signature), or 0 with *verdict set. */
static uint64_t FileHeaderOffset(KorvelBytes head, KorvelImageVerdict* verdict)
{
    uint64_t signature;
    if (!KorvelWithin(head, 0, 2) || head.data[0] != 'M' || head.data[1] != 'Z') {
        *verdict = KORVEL_IMAGE_NO_MZ;
        return 0;
    }
    if (!KorvelWithin(head, MZ_NEW_HEADER_OFFSET, 4)) {
        *verdict = KORVEL_IMAGE_HEADERS_OUTSIDE;
        return 0;
    }
    signature = KorvelRead32(head, MZ_NEW_HEADER_OFFSET);
    if (!KorvelWithin(head, signature, PE_SIGNATURE_SIZE + FILE_HEADER_SIZE)) {
        *verdict = KORVEL_IMAGE_HEADERS_OUTSIDE;
        return 0;
    }
    if (head.data[signature] != 'P' || head.data[signature + 1] != 'E' || head.data[signature + 2] != 0 ||
        head.data[signature + 3] != 0) {
        *verdict = KORVEL_IMAGE_NO_PE_SIGNATURE;
        return 0;
    }
    return signature + PE_SIGNATURE_SIZE;
}

static KorvelImageVerdict CheckFileHeader(KorvelBytes head, uint64_t fileHeader, uint16_t machine)
{
    const uint16_t characteristics = KorvelRead16(head, fileHeader + FH_CHARACTERISTICS);
    if (KorvelRead16(head, fileHeader + FH_MACHINE) != machine)
        return KORVEL_IMAGE_OTHER_MACHINE;
    if (!(characteristics & CHARACTERISTIC_EXECUTABLE))
        return KORVEL_IMAGE_NOT_EXECUTABLE;
    if (characteristics & CHARACTERISTIC_DLL)
        return KORVEL_IMAGE_DLL;
    if (KorvelRead16(head, fileHeader + FH_SECTION_COUNT) == 0)
        return KORVEL_IMAGE_NO_SECTIONS;
    return KORVEL_IMAGE_ACCEPTED;
}

/* The loader runs 64-bit machine types only from PE32+ images, and the others only from PE32. */
static uint16_t MagicOfMachine(uint16_t machine)
{
    return machine == MACHINE_AMD64 || machine == MACHINE_ARM64 ? OH_MAGIC_PE32_PLUS : OH_MAGIC_PE32;
}

/* The optional header's kind, subsystem, size of headers and certificate table. */
static KorvelImageVerdict CheckOptionalHeader(KorvelBytes head, uint64_t optional, uint16_t size, uint64_t fileSize,
                                              uint16_t machine)
{
    uint16_t magic, subsystem;
    uint64_t directoryCount, certificates;
    if (size < 2 || !KorvelWithin(head, optional, size))
        return size < 2 ? KORVEL_IMAGE_BAD_OPTIONAL_HEADER : KORVEL_IMAGE_HEADERS_OUTSIDE;
    magic = KorvelRead16(head, optional);
    if (magic != OH_MAGIC_PE32 && magic != OH_MAGIC_PE32_PLUS)
        return KORVEL_IMAGE_BAD_OPTIONAL_HEADER;
    if (magic != MagicOfMachine(machine))
        return KORVEL_IMAGE_MAGIC_NOT_FOR_MACHINE;
    directoryCount = magic == OH_MAGIC_PE32 ? OH_DIRECTORY_COUNT_PE32 : OH_DIRECTORY_COUNT_PE32_PLUS;
    if (size < directoryCount + 4)
        return KORVEL_IMAGE_BAD_OPTIONAL_HEADER;
    subsystem = KorvelRead16(head, optional + OH_SUBSYSTEM);
    if (subsystem != SUBSYSTEM_WINDOWS_GUI && subsystem != SUBSYSTEM_WINDOWS_CONSOLE)
        return KORVEL_IMAGE_NOT_AN_APPLICATION;
    if (KorvelRead32(head, optional + OH_SIZE_OF_HEADERS) > fileSize)
        return KORVEL_IMAGE_HEADERS_OUTSIDE;
    certificates = directoryCount + 4 + DIRECTORY_CERTIFICATES * DIRECTORY_ENTRY_SIZE;
    if (KorvelRead32(head, optional + directoryCount) > DIRECTORY_CERTIFICATES &&
        size >= certificates + DIRECTORY_ENTRY_SIZE) {
        const uint64_t offset = KorvelRead32(head, optional + certificates);
        const uint64_t length = KorvelRead32(head, optional + certificates + 4);
        if (length != 0 && offset + length > fileSize)
            return KORVEL_IMAGE_CERTIFICATES_OUTSIDE;
    }
    return KORVEL_IMAGE_ACCEPTED;
}

static KorvelImageVerdict CheckSections(KorvelBytes head, uint64_t table, uint16_t count, uint64_t fileSize)
{
    uint16_t i;
    if (!KorvelWithin(head, table, (uint64_t)count * SECTION_HEADER_SIZE))
        return KORVEL_IMAGE_HEADERS_OUTSIDE;
    for (i = 0; i < count; ++i) {
        const uint64_t section = table + (uint64_t)i * SECTION_HEADER_SIZE;
        const uint64_t length = KorvelRead32(head, section + SH_RAW_SIZE);
        const uint64_t offset = KorvelRead32(head, section + SH_RAW_OFFSET);
        if (length != 0 && offset + length > fileSize)
            return KORVEL_IMAGE_SECTION_OUTSIDE;
    }
    return KORVEL_IMAGE_ACCEPTED;
}

/* Only a file cut short lacks the symbol table it declares; the string table's length field follows
 * the symbols. The loader does not read them, so their contents are not checked. */
static KorvelImageVerdict CheckSymbolTable(KorvelBytes head, uint64_t fileHeader, uint64_t fileSize)
{
    const uint64_t table = KorvelRead32(head, fileHeader + FH_SYMBOL_TABLE);
    const uint64_t count = KorvelRead32(head, fileHeader + FH_SYMBOL_COUNT);
    if (table != 0 && table + count * SYMBOL_SIZE + STRING_TABLE_LENGTH_SIZE > fileSize)
        return KORVEL_IMAGE_SYMBOLS_OUTSIDE;
    return KORVEL_IMAGE_ACCEPTED;
}

KorvelImageVerdict KorvelCheckImage(const unsigned char* head, size_t headSize, uint64_t fileSize, uint16_t machine)
{
    KorvelBytes bytes;
    KorvelImageVerdict verdict = KORVEL_IMAGE_ACCEPTED;
    uint64_t fileHeader, optional;
    uint16_t optionalSize;
    bytes.data = head;
    bytes.size = headSize < fileSize ? headSize : fileSize;
    fileHeader = FileHeaderOffset(bytes, &verdict);
    if (verdict != KORVEL_IMAGE_ACCEPTED)
        return verdict;
    verdict = CheckFileHeader(bytes, fileHeader, machine);
    if (verdict != KORVEL_IMAGE_ACCEPTED)
        return verdict;
    optional = fileHeader + FILE_HEADER_SIZE;
    optionalSize = KorvelRead16(bytes, fileHeader + FH_OPTIONAL_HEADER_SIZE);
    verdict = CheckOptionalHeader(bytes, optional, optionalSize, fileSize, machine);
    if (verdict != KORVEL_IMAGE_ACCEPTED)
        return verdict;
    verdict = CheckSections(bytes, optional + optionalSize, KorvelRead16(bytes, fileHeader + FH_SECTION_COUNT), fileSize);
    if (verdict != KORVEL_IMAGE_ACCEPTED)
        return verdict;
    return CheckSymbolTable(bytes, fileHeader, fileSize);
}

uint16_t KorvelImageMachine(const unsigned char* head, size_t headSize)
{
    KorvelBytes bytes;
    KorvelImageVerdict verdict = KORVEL_IMAGE_ACCEPTED;
    uint64_t fileHeader;
    bytes.data = head;
    bytes.size = headSize;
    fileHeader = FileHeaderOffset(bytes, &verdict);
    return verdict == KORVEL_IMAGE_ACCEPTED ? KorvelRead16(bytes, fileHeader + FH_MACHINE) : 0;
}
