#include "Registry.h"
#include "Updater.h"

namespace {

const char CouldNotUpdateCaption[] = "Could not update";
const char RunOnceKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char LogonRetryValueName[] = "Korvel8Update";

} // namespace

void Updater::ShowRestartNeeded()
{
    os_.ShowMessage("Korvel could not be automatically updated.  Please restart the computer to update Korvel.",
                    CouldNotUpdateCaption);
}

void Updater::ShowManualSteps()
{
    const Text text = "Korvel could not be automatically updated.  Please delete: " + MainExePath() +
                      "\r\nAnd rename this file: " + NewExePath() + "\r\nto " + MainExeName;
    os_.ShowMessage(text, CouldNotUpdateCaption);
}

// Has the updater run once more at the user's next logon, with the stage that says why.
void Updater::ScheduleLogonRetry(std::uint8_t stage)
{
    TRegistry registry(os_);
    if (!registry.OpenKey(RunOnceKey) || stage < 1 || stage > 3)
        return;
    const Text commandLine = "\"" + os_.OwnPath() + "\" /ls" + static_cast<char>('0' + stage) + " /norun";
    // A failed write ends the run: both callers end it right after scheduling the retry.
    registry.WriteString(LogonRetryValueName, commandLine, writeFailure_);
}

// Asks the user to restart the computer and has the updater run again at the next logon, unless the
// new version has gone meanwhile: that run would find nothing to install.
void Updater::AskForRestart(std::uint8_t retryStage)
{
    ShowRestartNeeded();
    if (os_.FileExists(NewExePath()))
        ScheduleLogonRetry(retryStage);
}

// With the new version gone there is nothing left to install: no message and no logon retry. The
// application still holds its executable, so nothing is started either.
Flow Updater::OnWaitDeadline()
{
    if (!os_.FileExists(NewExePath()))
        return Flow::EndRun;
    if (UpdateStage == 1)
        return AskForManualStepsWhileWaiting();
    AskForRestart(1);
    return Flow::EndRun;
}

// A logon retry has already failed once: only the user can finish the update now. The request
// follows every failed attempt; an attempt that has just obtained the lock lets the update go on.
Flow Updater::AskForManualStepsWhileWaiting()
{
    const std::uint32_t now = os_.TickCount();
    if (stageOneRequests_++ == 0)
        firstStageOneRequestTick_ = now;
    ShowManualSteps();
    if (MainExeLocked())
        return Flow::GoOn;
    const bool askedOftenEnough = stageOneRequests_ >= StageOneMinRequests;
    const bool askedLongEnough = os_.TickCount() - firstStageOneRequestTick_ >= StageOneMinPromptingMs;
    return askedOftenEnough && askedLongEnough ? Flow::EndRun : Flow::GoOn;
}

// Called by the swap only while Korvel8.Exe.new is there.
Flow Updater::OnAttributeResetFailed()
{
    if (UpdateStage == 2) {
        ShowManualSteps();
        return Flow::GoOn;
    }
    AskForRestart(2);
    return Flow::EndRun;
}
