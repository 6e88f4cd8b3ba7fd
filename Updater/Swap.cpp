#include "Updater.h"

// Puts the new executable in place of the old one, then starts the application or says so.
void Updater::SwapExecutable(bool runAfterUpdate)
{
    const Text mainExe = MainExePath();
    const Text newExe = NewExePath();
    const bool mainExeFound = os_.FileExists(mainExe);
    if (mainExeFound && !os_.ResetAttributes(mainExe) && OnAttributeResetFailed() == Flow::EndRun)
        return;
    // Nothing may be deleted or moved once the new executable is gone: the user has then done the
    // update by hand, or something else took the file, and there is nothing left to install.
    if (!os_.FileExists(newExe))
        return;
    if (mainExeFound && !os_.RemoveFile(mainExe)) {
        ShowManualSteps();
        return;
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
