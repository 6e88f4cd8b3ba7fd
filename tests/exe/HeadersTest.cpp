#include "PeFile.h"
#include "TestedExe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

class HeadersTest : public testing::Test {
protected:
    void SetUp() override { pe_ = ReadPeFile(TestedExePath()); }

    PeFile pe_;
};

TEST_F(HeadersTest, IsA32BitWindowsGuiProgram)
{
    EXPECT_EQ(pe_.fileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe_.optionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(pe_.optionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_TRUE(pe_.fileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
    EXPECT_FALSE(pe_.fileHeader.Characteristics & IMAGE_FILE_DLL);
}

TEST_F(HeadersTest, LetsWindowsRandomizeTheAddressAndForbidExecutingData)
{
    EXPECT_TRUE(pe_.optionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(pe_.optionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    // Without base relocations the loader cannot move the image, whatever the flag says.
    EXPECT_FALSE(pe_.fileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
    const IMAGE_DATA_DIRECTORY& relocations = pe_.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    EXPECT_GT(relocations.Size, sizeof(IMAGE_BASE_RELOCATION));
    const IMAGE_SECTION_HEADER* section = pe_.SectionAt(relocations.VirtualAddress);
    ASSERT_NE(section, nullptr) << "no section holds the base relocations";
    EXPECT_GE(section->SizeOfRawData, relocations.Size);
}

TEST_F(HeadersTest, ImportsOnlyDllsThatComeWithWindows)
{
    const std::set<std::string> systemDlls{"advapi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll"};
    const auto& imported = pe_.importedDlls;
    EXPECT_NE(std::find(imported.begin(), imported.end(), "kernel32.dll"), imported.end());
    for (const std::string& dll : imported)
        EXPECT_EQ(systemDlls.count(dll), 1u) << dll << " does not come with Windows";
    // A delay-loaded DLL would not show in the import table.
    EXPECT_EQ(pe_.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
}

// Only exception handlers that the image lists may run, so that an exception cannot be sent to a
// handler address written over on the stack: either the image declares that it has no handlers at
// all, or its load configuration lists them (SafeSEH). GNU ld makes no such list.
using SafeExceptionHandlersTest = HeadersTest;

TEST_F(SafeExceptionHandlersTest, RunsOnlyHandlersTheImageLists)
{
    const bool noHandlers = (pe_.optionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH) != 0;
    const bool listedHandlers = pe_.loadConfig.SEHandlerTable != 0 && pe_.loadConfig.SEHandlerCount > 0;
    EXPECT_TRUE(noHandlers || listedHandlers) << "neither marked free of handlers nor listing them";
}

} // namespace
