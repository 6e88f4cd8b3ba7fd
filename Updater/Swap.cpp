#include "Updater.h"

// Puts the new executable in place of the old one, then starts the application or says so.
void Updater::SwapExecutable(bool runAfterUpdate)
{
    const Text mainExe = MainExePath();
    const Text newExe = NewExePath();
    const bool mainExeFound = os_.FileExists(mainExe);
    if (mainExeFound && !os_.ResetAttributes(mainExe)) {
        if (!os_.FileExists(newExe))
            return EndWithNothingToInstall(runAfterUpdate);
        if (OnAttributeResetFailed() == Flow::EndRun)
            return;
    }
    // Nothing may be deleted or moved once the new executable is gone: the user has then done the
    // update by hand, or something else took the file, and there is nothing left to install.
    if (!os_.FileExists(newExe))
        return EndWithNothingToInstall(runAfterUpdate);
    if (mainExeFound && !os_.RemoveFile(mainExe))
        return ShowManualSteps();
    switch (RenameNewExe(newExe, mainExe)) {
    case RenameOutcome::Done: return Complete(runAfterUpdate);
    case RenameOutcome::NewFileGone: return EndWithNothingToInstall(runAfterUpdate);
    case RenameOutcome::Refused: return ShowManualSteps();
    }
}

// The rename comes right after the delete: until it succeeds the user has no Korvel8.Exe. A refusal
// is mostly a scanner that has just opened the new file, so the rename is tried again for a while.
Updater::RenameOutcome Updater::RenameNewExe(const Text& newExe, const Text& mainExe)
{
    if (os_.RenameFile(newExe, mainExe))
        return RenameOutcome::Done;
    const std::uint32_t firstRefusal = os_.TickCount();
    for (;;) {
        if (!os_.FileExists(newExe))
            return RenameOutcome::NewFileGone;
        if (os_.TickCount() - firstRefusal >= RenameRetryLimitMs)
            return RenameOutcome::Refused;
        os_.Pause(PollIntervalMs);
        if (os_.RenameFile(newExe, mainExe))
            return RenameOutcome::Done;
    }
}

// Korvel8.Exe.new is gone: nothing is deleted or moved and nothing is asked of the user. The
// application let go of its executable for the update, so it is started again when it should be.
void Updater::EndWithNothingToInstall(bool runAfterUpdate)
{
    if (runAfterUpdate)
        StartApplicationIfPresent();
}

// The shell would answer a missing program with an error box of its own.
void Updater::StartApplicationIfPresent()
{
    const Text mainExe = MainExePath();
    if (os_.FileExists(mainExe))
        os_.StartApplication(mainExe);
}

void Updater::Complete(bool runAfterUpdate)
{
    if (runAfterUpdate)
        os_.StartApplication(MainExePath());
    else
        os_.ShowMessage("Korvel has been updated", "Update complete");
}
