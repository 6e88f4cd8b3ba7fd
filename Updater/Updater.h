#pragma once

#include "Registry.h"
#include "os/OsApi.h"

#include <cstdint>

// The updater: installs Korvel8.Exe.new in place of Korvel8.Exe once the running application has
// let go of its executable, then starts the application again or tells the user that it is done.

constexpr std::uint32_t PollIntervalMs = 250;
constexpr std::uint32_t WaitLimitMs = 20000;
constexpr std::uint32_t SettleDelayMs = 1500;
constexpr std::uint32_t RelaunchDelayMs = 1000;

// At stage 1 the user is asked after every failed attempt to do the update by hand. A request that
// keeps coming back only gets in the way, but a user who dismisses each one at once must still give
// the application time to exit: the run leaves the files to the user only once it has asked this
// many times and for this long since the first request.
constexpr int StageOneMinRequests = 5;
constexpr std::uint32_t StageOneMinPromptingMs = 30000;

// A scanner or indexer that has just opened the new executable lets go of it within seconds: a
// refused rename is tried again for this long before the user is asked to finish by hand.
constexpr std::uint32_t RenameRetryLimitMs = 10000;

extern const char MainExeName[];   // "Korvel8.Exe"
extern const char NewExeName[];    // "Korvel8.Exe.new"

// Whether the run goes on after a step or has come to its end.
enum class Flow { GoOn, EndRun };

// What the arguments of an update-mode run ask for.
struct UpdateArguments {
    std::uint8_t stage = 0;
    bool runAfterUpdate = true;
};

// Reads a stage argument ("/ls1" to "/ls3", or any four characters) and "/norun".
UpdateArguments ParseUpdateArguments(const Text& argument1, const Text& argument2);

// One run of the updater against one operating system.
class Updater {
public:
    explicit Updater(OsApi& os);

    // What the release wait does once its deadline has passed: end the run, or let the wait go on.
    using DeadlineAction = Flow (Updater::*)();

    // The whole run: chooses the mode and carries it out. Returns the exit status.
    int Main();
    // The error that ended the run, when it was one: a failed write of the logon retry.
    const ERegistryException* UnhandledError() const;

    Text AppDir();
    Text MainExePath();
    Text NewExePath();

    // Release wait
    void TryLockMainExe();
    bool MainExeLocked() const;
    void ReleaseMainExe();
    Flow WaitForRelease(std::uint32_t startTick, DeadlineAction deadlineAction);
    Flow EndRunSilently();

    // Swap and completion; each ends the run
    void SwapExecutable(bool runAfterUpdate);

    // Escalation
    void ShowRestartNeeded();
    void ShowManualSteps();
    void ScheduleLogonRetry(std::uint8_t stage);
    Flow OnWaitDeadline();
    Flow OnAttributeResetFailed();

    std::uint8_t UpdateStage = 0;
    std::int32_t MainExeHandle = 0;

private:
    enum class RenameOutcome { Done, NewFileGone, Refused };

    void RunUpdateMode();
    void RunRestartMode();
    RenameOutcome RenameNewExe(const Text& newExe, const Text& mainExe);
    void EndWithNothingToInstall(bool runAfterUpdate);
    void StartApplicationIfPresent();
    void Complete(bool runAfterUpdate);
    void AskForRestart(std::uint8_t retryStage);
    Flow AskForManualStepsWhileWaiting();

    OsApi& os_;
    int stageOneRequests_ = 0;
    std::uint32_t firstStageOneRequestTick_ = 0;
    ERegistryException writeFailure_;   // with an empty message while no write has failed
};

// Runs the updater as the process does and returns its exit status. An error that ends the run is
// reported the way the run-time library reports an unhandled error, and gives status 1.
int RunUpdaterProcess(OsApi& os);
