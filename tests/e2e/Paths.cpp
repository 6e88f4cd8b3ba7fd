#include "Paths.h"

#include <algorithm>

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

std::string UpdaterExe()
{
    return WindowsPath(KORVEL_E2E_UPDATER);
}

std::string CompanionExe(int version)
{
    return WindowsPath(version == 1 ? KORVEL_E2E_COMPANION_V1 : KORVEL_E2E_COMPANION_V2);
}

std::string RunsRoot()
{
    return WindowsPath(KORVEL_E2E_RUNS);
}
