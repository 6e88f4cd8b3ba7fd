#include "PeFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

using Bytes = std::vector<char>;

Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

template <typename T>
T ReadAt(const Bytes& bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        throw std::runtime_error("structure beyond the end of the file");
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::size_t FileOffset(const PeFile& pe, DWORD rva)
{
    const IMAGE_SECTION_HEADER* section = pe.SectionAt(rva);
    if (section == nullptr)
        throw std::runtime_error("address outside every section");
    return rva - section->VirtualAddress + section->PointerToRawData;
}

std::string ReadName(const Bytes& bytes, std::size_t offset)
{
    std::string name;
    for (; offset < bytes.size() && bytes[offset] != '\0'; ++offset)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[offset])));
    return name;
}

std::vector<std::string> ReadImportedDlls(const Bytes& bytes, const PeFile& pe)
{
    std::vector<std::string> names;
    if (pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).Size == 0)
        return names;
    std::size_t offset = FileOffset(pe, pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    for (;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = ReadAt<IMAGE_IMPORT_DESCRIPTOR>(bytes, offset);
        if (descriptor.Name == 0)
            return names;
        names.push_back(ReadName(bytes, FileOffset(pe, descriptor.Name)));
    }
}

// The structure grew with each Windows version; an image holds the size it was made with.
IMAGE_LOAD_CONFIG_DIRECTORY32 ReadLoadConfig(const Bytes& bytes, const PeFile& pe)
{
    IMAGE_LOAD_CONFIG_DIRECTORY32 config{};
    if (pe.Directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size == 0)
        return config;
    const std::size_t offset = FileOffset(pe, pe.Directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).VirtualAddress);
    const std::size_t size = std::min<std::size_t>(ReadAt<DWORD>(bytes, offset), sizeof config);
    if (bytes.size() - offset < size)
        throw std::runtime_error("load configuration beyond the end of the file");
    std::memcpy(&config, bytes.data() + offset, size);
    return config;
}

} // namespace

const IMAGE_SECTION_HEADER* PeFile::SectionAt(DWORD rva) const
{
    const auto holds = [rva](const IMAGE_SECTION_HEADER& section) {
        const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
        return rva >= section.VirtualAddress && rva - section.VirtualAddress < size;
    };
    const auto found = std::find_if(sections.begin(), sections.end(), holds);
    return found == sections.end() ? nullptr : &*found;
}

PeFile ReadPeFile(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    const auto dosHeader = ReadAt<IMAGE_DOS_HEADER>(bytes, 0);
    if (dosHeader.e_magic != IMAGE_DOS_SIGNATURE)
        throw std::runtime_error("no MZ header");
    const std::size_t ntOffset = static_cast<std::size_t>(dosHeader.e_lfanew);
    if (ReadAt<DWORD>(bytes, ntOffset) != IMAGE_NT_SIGNATURE)
        throw std::runtime_error("no PE signature");

    PeFile pe;
    pe.fileHeader = ReadAt<IMAGE_FILE_HEADER>(bytes, ntOffset + sizeof(DWORD));
    const std::size_t optionalOffset = ntOffset + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    pe.optionalHeader = ReadAt<IMAGE_OPTIONAL_HEADER32>(bytes, optionalOffset);
    if (pe.optionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        throw std::runtime_error("optional header is not that of a PE32 image");

    const std::size_t sectionsOffset = optionalOffset + pe.fileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < pe.fileHeader.NumberOfSections; ++i)
        pe.sections.push_back(ReadAt<IMAGE_SECTION_HEADER>(bytes, sectionsOffset + i * sizeof(IMAGE_SECTION_HEADER)));
    pe.importedDlls = ReadImportedDlls(bytes, pe);
    pe.loadConfig = ReadLoadConfig(bytes, pe);
    return pe;
}
