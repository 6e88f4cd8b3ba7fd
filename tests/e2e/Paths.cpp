#include "Paths.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string UnixPath(const std::string& windowsPath)
{
    std::string path = windowsPath.substr(2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Set by ctest for each case: one suite checks every build of the updater.
std::string UpdaterExe()
{
    const char* path = std::getenv("KORVEL_E2E_UPDATER");
    if (path == nullptr || *path == '\0')
        throw std::runtime_error("KORVEL_E2E_UPDATER does not name the Updater.exe under test");
    return WindowsPath(path);
}

std::string CompanionExe(int version)
{
    return WindowsPath(version == 1 ? KORVEL_E2E_COMPANION_V1 : KORVEL_E2E_COMPANION_V2);
}

std::string RunsRoot()
{
    return WindowsPath(KORVEL_E2E_RUNS);
}
