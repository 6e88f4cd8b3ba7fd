#pragma once

#include <string>

// Runs a command line of the Unix shell underneath Wine and returns its exit status, or -1 when it
// gave none within a few seconds.
int RunUnixShell(const std::string& command);
