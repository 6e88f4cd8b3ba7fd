#include "TestFolder.h"

#include "Paths.h"
#include "UnixShell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

std::string FolderName()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + " " + test->name();
    for (char& c : name)
        if (c == '/')
            c = ' ';
    return name + " " + std::to_string(GetCurrentProcessId());
}

// Removes the folder and everything in it; false when something stayed.
bool RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    return RemoveDirectoryA(dir.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
           GetLastError() == ERROR_PATH_NOT_FOUND;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

CompanionEvent ParseEvent(const std::string& line)
{
    std::istringstream fields(line);
    CompanionEvent event;
    std::string version, atMs;
    std::getline(fields, version, '\t');
    std::getline(fields, event.event, '\t');
    std::getline(fields, atMs, '\t');
    std::getline(fields, event.currentDirectory, '\t');
    std::getline(fields, event.arguments, '\r');
    event.version = std::stoi(version);
    event.atMs = std::stoll(atMs);
    return event;
}

std::string QuotedUnixPath(const std::string& windowsPath)
{
    return "'" + UnixPath(windowsPath) + "'";
}

} // namespace

TestFolder::TestFolder(Layout layout, const std::string& name)
    : parent_(name.empty() ? "" : RunsRoot() + "\\" + FolderName()),
      dir_((name.empty() ? RunsRoot() + "\\" + FolderName() : parent_ + "\\" + name) + "\\")
{
    CreateDirectoryA(RunsRoot().c_str(), nullptr);
    if (!parent_.empty())
        CreateDirectoryA(parent_.c_str(), nullptr);
    RemoveTree(Folder());
    if (!CreateDirectoryA(dir_.c_str(), nullptr) || !CreateDirectoryA(WorkingDirectory().c_str(), nullptr) ||
        !CopyFileA(UpdaterExe().c_str(), Path("Updater.exe").c_str(), TRUE))
        throw std::runtime_error("cannot lay out the test folder " + dir_);
    if (layout != Layout::UpdaterOnly)
        InstallCompanion(1, "Korvel8.Exe");
    if (layout == Layout::UpdateDelivered)
        InstallCompanion(2, "Korvel8.Exe.new");
}

TestFolder::~TestFolder()
{
    for (const std::string& name : unchangeable_)
        RunUnixShell("chattr -i " + QuotedUnixPath(Path(name)));
    // An application that the updater started may still be on its way out, its executable in use.
    if (!::testing::Test::HasFailure())
        for (int attempt = 0; attempt < 50 && !RemoveTree(Folder()); ++attempt)
            Sleep(100);
    // The last folder inside the test's folder takes it along.
    if (!parent_.empty())
        RemoveDirectoryA(parent_.c_str());
}

void TestFolder::InstallCompanion(int version, const std::string& name) const
{
    if (!CopyFileA(CompanionExe(version).c_str(), Path(name).c_str(), FALSE))
        throw std::runtime_error("cannot install " + Path(name));
}

bool TestFolder::Exists(const std::string& name) const
{
    return Attributes(name) != INVALID_FILE_ATTRIBUTES;
}

DWORD TestFolder::Attributes(const std::string& name) const
{
    return GetFileAttributesA(Path(name).c_str());
}

int TestFolder::VersionOf(const std::string& name) const
{
    if (!Exists(name))
        return 0;
    const std::string content = ReadFile(Path(name));
    for (int version : {1, 2})
        if (content == ReadFile(CompanionExe(version)))
            return version;
    return -1;
}

std::vector<CompanionEvent> TestFolder::CompanionEvents() const
{
    std::istringstream log(ReadFile(Path("companion.log")));
    std::vector<CompanionEvent> events;
    for (std::string line; std::getline(log, line, '\n');)
        if (!line.empty() && line.back() == '\r') // a line still being written is left for later
            events.push_back(ParseEvent(line));
    return events;
}

std::vector<CompanionEvent> TestFolder::Starts() const
{
    std::vector<CompanionEvent> starts;
    for (const CompanionEvent& event : CompanionEvents())
        if (event.event == "started")
            starts.push_back(event);
    return starts;
}

std::vector<CompanionEvent> TestFolder::WaitForStarts(std::size_t count, DWORD timeoutMs) const
{
    for (DWORD waited = 0; waited < timeoutMs && Starts().size() < count; waited += 20)
        Sleep(20);
    return Starts();
}

bool TestFolder::ForbidChanges(const std::string& name)
{
    if (RunUnixShell("chattr +i " + QuotedUnixPath(Path(name))) != 0)
        return false;
    unchangeable_.insert(name);
    return true;
}

bool TestFolder::DoTheManualSteps() const
{
    return DeleteFileA(Path("Korvel8.Exe").c_str()) &&
           MoveFileA(Path("Korvel8.Exe.new").c_str(), Path("Korvel8.Exe").c_str());
}

void TestFolder::AllowChanges(const std::string& name)
{
    if (RunUnixShell("chattr -i " + QuotedUnixPath(Path(name))) != 0)
        throw std::runtime_error("cannot allow changes to " + Path(name));
    unchangeable_.erase(name);
}
