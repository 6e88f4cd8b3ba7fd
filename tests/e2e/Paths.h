#pragma once

#include <string>

// Wine shows the Unix root as drive Z:, so both forms of a path differ only in that prefix and in
// the separators.
std::string WindowsPath(const std::string& unixPath);
std::string UnixPath(const std::string& windowsPath);

// The Updater.exe under test, from the environment variable KORVEL_E2E_UPDATER (its Unix path).
std::string UpdaterExe();
// The companion application and the place for the tests' folders, as the build laid them out.
std::string CompanionExe(int version);
std::string RunsRoot();
