#include "ExeResources.h"
#include "TestedExe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>

namespace {

// The compatibility information as Windows 10 and Wine report it; the element is larger than the
// COMPATIBILITY_CONTEXT_ELEMENT of older headers.
struct CompatibilityElement {
    GUID id;
    ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
    ULONGLONG maxVersionTested;
};
struct CompatibilityInformation {
    DWORD count;
    CompatibilityElement first;
};
constexpr std::size_t ElementsOffset = offsetof(CompatibilityInformation, first);

// The manifest as the loader reads it when the process starts.
class ManifestTest : public testing::Test {
protected:
    void SetUp() override
    {
        ACTCTXA request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = TestedExePath().c_str();
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        context_ = CreateActCtxA(&request);
        ASSERT_NE(context_, INVALID_HANDLE_VALUE) << "the manifest cannot be read, error " << GetLastError();
    }

    void TearDown() override
    {
        if (context_ != INVALID_HANDLE_VALUE)
            ReleaseActCtx(context_);
    }

    std::vector<char> Query(ULONG infoClass)
    {
        SIZE_T size = 0;
        QueryActCtxW(0, context_, nullptr, infoClass, nullptr, 0, &size);
        std::vector<char> info(size);
        if (size == 0 || !QueryActCtxW(0, context_, nullptr, infoClass, info.data(), size, &size))
            info.clear();
        return info;
    }

    HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST(ManifestResourceTest, IsTheOnlyOneAndHasTheIdReadAtProcessStart)
{
    const ExeResources resources(TestedExePath());
    EXPECT_EQ(resources.Names(RT_MANIFEST), std::vector<std::string>{"#1"});
    // A toolchain's default manifest would stand beside it under another language.
    EXPECT_EQ(resources.Languages(RT_MANIFEST, MAKEINTRESOURCEA(1)).size(), 1u);
}

TEST_F(ManifestTest, AsksToRunWithTheCallersRightsAndNoUiAccess)
{
    const std::vector<char> info = Query(RunlevelInformationInActivationContext);
    ASSERT_EQ(info.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
    const auto& runLevel = *reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(info.data());
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(runLevel.UiAccess, 0u);
}

TEST_F(ManifestTest, DeclaresEveryWindowsFromVistaTo11)
{
    const std::map<std::string, std::string> expected{
        {"{E2011457-1546-43C5-A5FE-008DEEE3D3F0}", "Vista"},
        {"{35138B9A-5D96-4FBD-8E2D-A2440225F93A}", "7"},
        {"{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}", "8"},
        {"{1F676C76-80E1-4239-95BB-83D0F6D0DA78}", "8.1"},
        {"{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}", "10 and 11"},
    };
    const std::vector<char> info = Query(CompatibilityInformationInActivationContext);
    DWORD count = 0;
    ASSERT_GE(info.size(), sizeof count);
    std::memcpy(&count, info.data(), sizeof count);
    ASSERT_EQ(info.size(), ElementsOffset + count * sizeof(CompatibilityElement));
    std::map<std::string, std::string> declared;
    for (DWORD i = 0; i < count; ++i) {
        CompatibilityElement element;
        std::memcpy(&element, info.data() + ElementsOffset + i * sizeof element, sizeof element);
        EXPECT_EQ(element.type, ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
        wchar_t text[40] = {};
        StringFromGUID2(element.id, text, 40);
        const std::string id(text, text + wcslen(text));
        declared[id] = expected.count(id) ? expected.at(id) : "unknown";
    }
    EXPECT_EQ(declared, expected);
}

// The setting as the loader reads it when it chooses the process's ANSI code page (Windows 10
// version 1903 and later, and Wine): element and namespace must both be right.
TEST_F(ManifestTest, DeclaresUtf8AsTheAnsiCodePage)
{
    using QuerySettings = NTSTATUS(NTAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
    const auto query = reinterpret_cast<QuerySettings>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlQueryActivationContextApplicationSettings")));
    ASSERT_NE(query, nullptr);
    wchar_t value[32] = {};
    SIZE_T written = 0;
    const NTSTATUS status = query(0, context_, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings",
                                  L"activeCodePage", value, 32, &written);
    ASSERT_EQ(status, 0) << "no activeCodePage in the 2019 WindowsSettings namespace";
    EXPECT_EQ(std::wstring(value), L"UTF-8");
}

} // namespace
