#include "Win32Os.h"

#include "os/CommandLine.h"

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

} // namespace

Text Win32Os::OwnPath()
{
    char path[261];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return Text(path, length < sizeof path ? length : 0);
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
