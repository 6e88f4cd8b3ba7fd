#include "UpdaterRun.h"

#include "MonotonicClock.h"
#include "Processes.h"

UpdaterRun RunUpdater(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs,
                      const MessageHandler& onMessage, const BeforeProgramRuns& prepare)
{
    const std::string updater = "\"" + folder.Path("Updater.exe") + "\"";
    return RunCommandLine(folder, arguments.empty() ? updater : updater + " " + arguments, timeoutMs, onMessage,
                          prepare);
}

UpdaterRun RunCommandLine(const TestFolder& folder, const std::string& commandLine, DWORD timeoutMs,
                          const MessageHandler& onMessage, const BeforeProgramRuns& prepare)
{
    UpdaterRun run;
    run.startedAtMs = MonotonicMs();
    const Process updater(commandLine, folder.WorkingDirectory(), prepare);
    const auto elapsed = [&run] { return MonotonicMs() - run.startedAtMs; };
    MessageBoxView box;
    while (elapsed() < timeoutMs) {
        if (FindMessageBox(updater.Id(), box)) {
            run.messages.push_back({box, elapsed()});
            if (onMessage)
                onMessage(box, run.messages.size() - 1);
            PressOk(box);
        } else if (updater.HasExited()) {
            run.exitStatus = updater.WaitForExit(0);
            break;
        } else {
            Sleep(10);
        }
    }
    run.endedAfterMs = elapsed();
    return run;
}
