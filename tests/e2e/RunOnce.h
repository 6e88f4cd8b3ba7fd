#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The updater's next-logon entry: the value "Korvel8Update" under HKCU RunOnce. Wine never runs
// it, so the tests read it and run its command line themselves.
struct RegistryValue {
    DWORD type = REG_NONE;
    std::string bytes; // exactly as stored, terminating zero included
};

std::optional<RegistryValue> ReadLogonRetry();
void RemoveLogonRetry();
