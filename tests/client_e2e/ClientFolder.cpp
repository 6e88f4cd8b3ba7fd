#include "ClientFolder.h"

#include "Paths.h"
#include "Processes.h"
#include "UnixShell.h"

#include <KorvelUpdate.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <utility>

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string Sha256Of(const std::string& path)
{
    const std::string out = path + ".sha256";
    if (RunUnixShell("sha256sum '" + UnixPath(path) + "' | cut -c1-64 > '" + UnixPath(out) + "'") != 0)
        throw std::runtime_error("sha256sum failed on " + path);
    std::string digest = ReadBytes(out);
    DeleteFileA(out.c_str());
    return digest.substr(0, 64);
}

std::string DemoApp(int version)
{
    return ReadBytes(CompanionExe(version));
}

std::string SampleDll()
{
    return ReadBytes(WindowsPath(KORVEL_CLIENT_E2E_SAMPLE_DLL));
}

std::map<std::string, std::string> Snapshot(const TestFolder& folder)
{
    std::map<std::string, std::string> files;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA(folder.Path("*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do {
        const std::string name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "companion.log")
            files[name] = ReadBytes(folder.Path(name));
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return files;
}

std::string DownloadDir(const TestFolder& folder)
{
    CreateDirectoryA(folder.Path("download").c_str(), nullptr);
    return folder.Path("download\\");
}

DWORD RunApplication(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs)
{
    const Process application(Quoted(folder.Path("Korvel8.Exe")) + " " + arguments, folder.WorkingDirectory());
    const auto status = application.WaitForExit(timeoutMs);
    if (!status) {
        ADD_FAILURE() << "Korvel8.Exe " << arguments << " still running after " << timeoutMs << " ms";
        return 0xffffffff;
    }
    return *status;
}

const char* StatusText(DWORD status)
{
    return KorvelStatusText(static_cast<KorvelStatus>(status));
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

std::wstring Wide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

namespace {

// The wide calls take a path of any length with this prefix.
std::wstring Long(const std::wstring& path)
{
    return L"\\\\?\\" + path;
}

// Each entry of the folder but "." and "..", with whether it is a folder.
std::vector<std::pair<std::wstring, bool>> Entries(const std::wstring& dir)
{
    std::vector<std::pair<std::wstring, bool>> entries;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(Long(dir + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            entries.emplace_back(name, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return entries;
}

void RemoveTreeW(const std::wstring& dir)
{
    for (const auto& [name, isFolder] : Entries(dir)) {
        const std::wstring path = dir + L"\\" + name;
        if (isFolder) {
            RemoveTreeW(path);
        } else {
            SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(Long(path).c_str());
        }
    }
    RemoveDirectoryW(Long(dir).c_str());
}

std::string ReadWide(const std::wstring& path)
{
    const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char piece[65536];
    DWORD got = 0;
    while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0)
        bytes.append(piece, got);
    CloseHandle(file);
    return bytes;
}

void SnapshotInto(const std::wstring& dir, const std::wstring& prefix, std::map<std::wstring, std::string>& files)
{
    for (const auto& [name, isFolder] : Entries(dir)) {
        if (isFolder) {
            files[prefix + name + L"\\"] = "";
            SnapshotInto(dir + L"\\" + name, prefix + name + L"\\", files);
        } else {
            files[prefix + name] = ReadWide(dir + L"\\" + name);
        }
    }
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

Installation::Installation(std::wstring dir) : dir_(std::move(dir))
{
    RemoveTreeW(dir_);
    if (!CreateDirectoryW(Long(dir_).c_str(), nullptr) || !CreateDirectoryW(Long(Path(L"work")).c_str(), nullptr))
        throw std::runtime_error("cannot make the folder " + Utf8(dir_));
    Write(L"Updater.exe", ReadBytes(UpdaterExe()));
    Write(L"Korvel8.Exe", DemoApp(1));
}

Installation::~Installation()
{
    if (!::testing::Test::HasFailure())
        for (int attempt = 0; attempt < 50 && Exists(L""); ++attempt) {
            RemoveTreeW(dir_);
            Sleep(100);
        }
}

void Installation::Write(const std::wstring& name, const std::string& bytes) const
{
    const HANDLE file = CreateFileW(Long(Path(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool done = file != INVALID_HANDLE_VALUE &&
                      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!done)
        throw std::runtime_error("cannot write " + Utf8(Path(name)));
}

std::string Installation::Read(const std::wstring& name) const
{
    return ReadWide(Path(name));
}

bool Installation::Exists(const std::wstring& name) const
{
    return GetFileAttributesW(Long(name.empty() ? dir_ : Path(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::map<std::wstring, std::string> Installation::Snapshot() const
{
    std::map<std::wstring, std::string> files;
    SnapshotInto(dir_, L"", files);
    return files;
}

std::vector<CompanionEvent> Installation::Starts() const
{
    std::vector<CompanionEvent> starts;
    const std::string log = Read(L"companion.log");
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::vector<std::string> fields = Fields(log.substr(start, end - start));
        if (fields.size() == 5 && fields[1] == "started")
            starts.push_back({std::stoi(fields[0]), fields[1], std::stoll(fields[2]), fields[3], fields[4]});
    }
    return starts;
}

std::vector<CompanionEvent> Installation::WaitForStarts(std::size_t count, DWORD timeoutMs) const
{
    for (DWORD waited = 0; waited < timeoutMs && Starts().size() < count; waited += 20)
        Sleep(20);
    return Starts();
}

DWORD Installation::Run(const std::wstring& arguments, DWORD timeoutMs) const
{
    std::wstring line = L"\"" + Path(L"Korvel8.Exe") + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, Path(L"work").c_str(), &startup,
                        &process))
        throw std::runtime_error("cannot start " + Utf8(line));
    CloseHandle(process.hThread);
    DWORD status = 0xffffffff;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &status);
    } else {
        ADD_FAILURE() << "Korvel8.Exe " << Utf8(arguments) << " still running after " << timeoutMs << " ms";
        TerminateProcess(process.hProcess, 255);
    }
    CloseHandle(process.hProcess);
    return status;
}
