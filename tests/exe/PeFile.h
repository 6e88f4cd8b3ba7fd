#pragma once

#include <windows.h>

#include <string>
#include <vector>

// What the tests look at in a 32-bit Windows executable, read from the file's own bytes.
struct PeFile {
    IMAGE_FILE_HEADER fileHeader{};
    IMAGE_OPTIONAL_HEADER32 optionalHeader{};
    std::vector<IMAGE_SECTION_HEADER> sections;
    // Names of the DLLs in the import table, in lower case.
    std::vector<std::string> importedDlls;

    const IMAGE_DATA_DIRECTORY& Directory(int entry) const { return optionalHeader.DataDirectory[entry]; }
    // The section that holds the given address, or nullptr.
    const IMAGE_SECTION_HEADER* SectionAt(DWORD rva) const;
};

// Reads the headers, the section table and the import table; throws std::runtime_error when the
// file is no 32-bit PE image or its tables point outside it.
PeFile ReadPeFile(const std::string& path);
