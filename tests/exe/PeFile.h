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
    // The load configuration as far as the image has one; zeros beyond that.
    IMAGE_LOAD_CONFIG_DIRECTORY32 loadConfig{};

    const IMAGE_DATA_DIRECTORY& Directory(int entry) const { return optionalHeader.DataDirectory[entry]; }
    // The section that holds the given address, or nullptr.
    const IMAGE_SECTION_HEADER* SectionAt(DWORD rva) const;
};

// Reads the headers, the section table, the import table and the load configuration; throws std::runtime_error when the
// file is no 32-bit PE image or its tables point outside it.
PeFile ReadPeFile(const std::string& path);
