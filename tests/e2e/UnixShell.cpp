#include "UnixShell.h"

#include "Paths.h"

#include <windows.h>

#include <fstream>

namespace {

std::string NewStatusFile()
{
    static int count = 0;
    return RunsRoot() + "\\unix-status-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
}

} // namespace

// Wine starts a Unix program when asked to start one, but hands back no process to wait for: the
// command leaves its exit status in a file, written under another name and then moved into place.
int RunUnixShell(const std::string& command)
{
    const std::string status = NewStatusFile();
    const std::string unixStatus = UnixPath(status);
    std::string line = "Z:\\bin\\sh -c \"" + command + "; echo $? > '" + unixStatus + ".part'; mv '" + unixStatus +
                       ".part' '" + unixStatus + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    for (const HANDLE handle : {process.hProcess, process.hThread})
        if (handle)
            CloseHandle(handle);
    for (int waited = 0; waited < 10000; waited += 20) {
        std::ifstream file(status);
        int exitStatus = -1;
        if (file >> exitStatus) {
            file.close();
            DeleteFileA(status.c_str());
            return exitStatus;
        }
        Sleep(20);
    }
    return -1;
}
