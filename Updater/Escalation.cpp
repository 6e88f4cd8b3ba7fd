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
    ++manualStepsShown_;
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

Flow Updater::OnWaitDeadline()
{
    if (UpdateStage != 1) {
        ShowRestartNeeded();
        ScheduleLogonRetry(1);
        return Flow::EndRun;
    }
    // A logon retry has already failed once: only the user can finish the update now.
    if (!os_.FileExists(NewExePath()))
        return Flow::EndRun;
    ShowManualSteps();
    if (manualStepsShown_ >= MaxManualStepsMessages && !MainExeLocked())
        return Flow::EndRun;
    return Flow::GoOn;
}

Flow Updater::OnAttributeResetFailed()
{
    if (UpdateStage == 2) {
        // Asking for the manual steps only makes sense while there is a new file to rename.
        if (!os_.FileExists(NewExePath()))
            return Flow::EndRun;
        ShowManualSteps();
        return Flow::GoOn;
    }
    ShowRestartNeeded();
    ScheduleLogonRetry(2);
    return Flow::EndRun;
}
