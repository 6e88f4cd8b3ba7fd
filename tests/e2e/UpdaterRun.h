#pragma once

#include "MessageBoxes.h"
#include "ProgramStart.h"
#include "TestFolder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ShownMessage {
    MessageBoxView box;
    std::int64_t afterMs = 0; // since the updater was started
};

// What a run of Updater.exe did that the test did not read off the folder itself.
struct UpdaterRun {
    std::int64_t startedAtMs = 0;          // monotonic time just before the start
    std::optional<DWORD> exitStatus;       // nothing when it was still running at the timeout
    std::int64_t endedAfterMs = 0;         // when the end was seen, since the start
    std::vector<ShownMessage> messages;
};

// Called for each message box before it is answered with OK, with the number of boxes before it:
// the place to act as the user would while the box is open.
using MessageHandler = std::function<void(const MessageBoxView& box, std::size_t index)>;

// Starts the folder's Updater.exe with the arguments from the folder's working directory, answers
// its message boxes and waits for its end; an updater still running at the timeout is ended. With
// `prepare`, the updater is held before its first instruction until `prepare` is done.
UpdaterRun RunUpdater(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs,
                      const MessageHandler& onMessage = {}, const BeforeProgramRuns& prepare = {});

// The same with a complete command line, used exactly as given.
UpdaterRun RunCommandLine(const TestFolder& folder, const std::string& commandLine, DWORD timeoutMs,
                          const MessageHandler& onMessage = {}, const BeforeProgramRuns& prepare = {});
