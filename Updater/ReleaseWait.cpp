#include "Updater.h"

void Updater::TryLockMainExe()
{
    MainExeHandle = os_.OpenExclusive(MainExePath());
}

bool Updater::MainExeLocked() const
{
    return MainExeHandle > 0;
}

void Updater::ReleaseMainExe()
{
    if (MainExeLocked())
        os_.CloseFile(MainExeHandle);
}

// Polls until no other process holds the main executable. Once the deadline has passed, the
// deadline action runs after every attempt, even one that has just succeeded; it may end the run.
Flow Updater::WaitForRelease(std::uint32_t startTick, DeadlineAction deadlineAction)
{
    TryLockMainExe();
    while (!MainExeLocked()) {
        os_.Pause(PollIntervalMs);
        TryLockMainExe();
        const std::uint32_t elapsed = os_.TickCount() - startTick; // right across the counter's wrap
        if (elapsed > WaitLimitMs && (this->*deadlineAction)() == Flow::EndRun)
            return Flow::EndRun;
    }
    // Keep the file locked a moment so that the application has really finished with it.
    os_.Pause(SettleDelayMs);
    ReleaseMainExe();
    return Flow::GoOn;
}

// Restart mode's deadline: no message, nothing started.
Flow Updater::EndRunSilently()
{
    return Flow::EndRun;
}
