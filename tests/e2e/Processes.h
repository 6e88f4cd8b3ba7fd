#pragma once

#include "ProgramStart.h"
#include "TestFolder.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

// A Windows process started by a test. One still running when the test lets go of it is ended,
// so that a failed test leaves nothing behind.
class Process {
public:
    // With `prepare`, the program is held before its first instruction until `prepare` is done.
    Process(const std::string& commandLine, const std::string& currentDirectory,
            const BeforeProgramRuns& prepare = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DWORD Id() const { return id_; }
    bool HasExited() const;
    // The exit status, or nothing when the process is still running after the timeout.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs) const;
    void Terminate() const;

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Starts the folder's Korvel8.Exe with the given arguments (see companion/Companion.cpp) and
// returns once it has recorded its start, so that a hold it was asked for is in place.
std::unique_ptr<Process> StartApplication(const TestFolder& folder, const std::string& arguments);
