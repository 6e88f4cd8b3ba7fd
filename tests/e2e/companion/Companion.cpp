// Stands in for Korvel8.Exe in the end-to-end tests and the demo. Built once per version, it records
// each start and end in "companion.log" beside itself, one line of tab-separated fields:
//   version, "started" or "exiting", monotonic milliseconds, current directory, arguments.
// Arguments:
//   /hold MS   keeps its own executable open for MS milliseconds, as the real application must: Wine
//              (like Windows NT) lets another process open a running executable for reading, so
//              only an open handle makes the updater's exclusive open fail.
//   /run MS    keeps running for MS milliseconds without holding its executable.
//   none       records the start and ends at once.
// The start is recorded once the executable is held, so a reader that sees it knows the hold is on.
#include "MonotonicClock.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string OwnPath()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

std::string CurrentDirectory()
{
    char path[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(sizeof path, path);
    return std::string(path, length);
}

// The command line without the program's own name.
std::string Arguments()
{
    const char* line = GetCommandLineA();
    if (*line == '"') {
        line = std::strchr(line + 1, '"');
        line = line ? line + 1 : "";
    } else {
        while (*line && *line != ' ' && *line != '\t')
            ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

void Record(const char* event)
{
    const std::string self = OwnPath();
    const std::string log = self.substr(0, self.rfind('\\') + 1) + "companion.log";
    const std::string line = std::to_string(COMPANION_VERSION) + '\t' + event + '\t' +
                             std::to_string(MonotonicMs()) + '\t' + CurrentDirectory() + '\t' + Arguments() + "\r\n";
    const HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const bool hold = __argc == 3 && std::string(__argv[1]) == "/hold";
    const bool run = __argc == 3 && std::string(__argv[1]) == "/run";
    HANDLE ownExecutable = INVALID_HANDLE_VALUE;
    if (hold)
        ownExecutable = CreateFileA(OwnPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    Record("started");
    if (hold || run)
        Sleep(std::strtoul(__argv[2], nullptr, 10));
    if (ownExecutable != INVALID_HANDLE_VALUE)
        CloseHandle(ownExecutable);
    Record("exiting");
    return 0;
}
