#include "Win32Os.h"

#include "os/CommandLine.h"
#include "os/OwnPathForm.h"

#include <windows.h>
#include <shellapi.h>

namespace {

HANDLE ToHandle(std::int32_t handle)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

HKEY ToKey(OsApi::RegistryKey key)
{
    return reinterpret_cast<HKEY>(key);
}

// A path as the wide calls give it. The ANSI calls take no path longer than MAX_PATH - 1.
struct WidePath {
    wchar_t chars[MAX_PATH];
    DWORD length = 0;   // 0 when there is none
    bool empty() const { return length == 0; }
};

WidePath ModulePath()
{
    WidePath path;
    const DWORD length = GetModuleFileNameW(nullptr, path.chars, MAX_PATH);
    path.length = length < MAX_PATH ? length : 0;
    return path;
}

WidePath ShortForm(const WidePath& path)
{
    WidePath shortPath;
    const DWORD length = GetShortPathNameW(path.chars, shortPath.chars, MAX_PATH);
    shortPath.length = length < MAX_PATH ? length : 0;
    return shortPath;
}

// Converts into the ANSI code page without best fit; false when a character has no exact form. A
// UTF-8 code page holds every character, and its conversion takes neither the no-best-fit flag nor
// the default-character report; it only refuses a broken UTF-16 name.
bool ToExactAnsi(const WidePath& path, Text& ansi)
{
    const bool utf8 = GetACP() == CP_UTF8;
    const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    char bytes[MAX_PATH * 3];   // UTF-8 takes at most 3 bytes for one UTF-16 unit
    const int size = WideCharToMultiByte(codePage, flags, path.chars, static_cast<int>(path.length), bytes,
                                         static_cast<int>(sizeof bytes), nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault)
        return false;
    ansi = Text(bytes, static_cast<std::size_t>(size));
    return true;
}

} // namespace

Text Win32Os::OwnPath()
{
    return AnsiFormOfOwnPath(ModulePath(), ToExactAnsi, ShortForm);
}

Text Win32Os::Argument(int n)
{
    return CommandLineWord(GetCommandLineA(), n);
}

bool Win32Os::FileExists(const Text& path)
{
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int32_t Win32Os::OpenExclusive(const Text& path)
{
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(file));
}

void Win32Os::CloseFile(std::int32_t handle)
{
    CloseHandle(ToHandle(handle));
}

bool Win32Os::ResetAttributes(const Text& path)
{
    return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE) != 0;
}

bool Win32Os::RemoveFile(const Text& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

bool Win32Os::RenameFile(const Text& from, const Text& to)
{
    return MoveFileA(from.c_str(), to.c_str()) != 0;
}

void Win32Os::StartApplication(const Text& path)
{
    ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

void Win32Os::ShowMessage(const Text& text, const Text& caption)
{
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

void Win32Os::ShowErrorReport(const Text& text, const Text& caption)
{
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

std::uint32_t Win32Os::TickCount()
{
    return GetTickCount();
}

void Win32Os::Pause(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

OsApi::RegistryKey Win32Os::CreateUserKey(const Text& subkey)
{
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return result == ERROR_SUCCESS ? reinterpret_cast<RegistryKey>(key) : NoRegistryKey;
}

bool Win32Os::WriteStringValue(RegistryKey key, const Text& name, const Text& data)
{
    const auto bytes = reinterpret_cast<const BYTE*>(data.c_str());
    return RegSetValueExA(ToKey(key), name.c_str(), 0, REG_SZ, bytes, static_cast<DWORD>(data.size() + 1)) ==
           ERROR_SUCCESS;
}

void Win32Os::CloseKey(RegistryKey key)
{
    RegCloseKey(ToKey(key));
}

bool Win32Os::IsLeadByte(unsigned char byte)
{
    return IsDBCSLeadByte(byte) != 0;
}
