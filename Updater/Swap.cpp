#include "Updater.h"

// Puts the new executable in place of the old one, then starts the application or says so.
void Updater::SwapExecutable(bool runAfterUpdate)
{
    const Text mainExe = MainExePath();
    const Text newExe = NewExePath();
    if (os_.FileExists(mainExe)) {
        if (!os_.ResetAttributes(mainExe) && OnAttributeResetFailed() == Flow::EndRun)
            return;
        // The old version may only go while the new one is still there to take its place; it is
        // gone when the user has already done the update by hand.
        if (!os_.FileExists(newExe))
            return;
        if (!os_.RemoveFile(mainExe)) {
            ShowManualSteps();
            return;
        }
    }
    if (!os_.RenameFile(newExe, mainExe)) {
        ShowManualSteps();
        return;
    }
    Complete(runAfterUpdate);
}

void Updater::Complete(bool runAfterUpdate)
{
    if (runAfterUpdate)
        os_.StartApplication(MainExePath());
    else
        os_.ShowMessage("Korvel has been updated", "Update complete");
}
