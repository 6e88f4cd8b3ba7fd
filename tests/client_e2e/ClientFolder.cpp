#include "ClientFolder.h"

#include "Paths.h"
#include "Processes.h"
#include "UnixShell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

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

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}
