#include "Invariants.h"

#include <algorithm>

namespace {

const char OldVersion[] = "old";

bool Logged(const SimOs& os, Op op)
{
    return os.CountCalls(op) != 0;
}

bool FailedWriteLogged(const SimOs& os)
{
    return std::any_of(os.log.begin(), os.log.end(),
                       [](const Call& call) { return call.op == Op::WriteStringValue && call.failed; });
}

bool IsCompletionNotice(const ShownMessage& message)
{
    return !message.errorReport && message.caption == "Update complete";
}

bool HoldsOldVersion(const FileTable& files, const std::string& path)
{
    const auto file = files.find(path);
    return file != files.end() && !file->second.directory && file->second.version == OldVersion;
}

void CheckFilesKept(const SimOs& os, const std::string& mainExe, const std::string& newExe,
                    std::vector<std::string>& broken)
{
    if (!os.Exists(mainExe) && !os.Exists(newExe))
        broken.push_back("neither Korvel8.Exe nor Korvel8.Exe.new is left");
}

void CheckStarts(const SimOs& os, std::vector<std::string>& broken)
{
    // In update mode the application is started only at the end of a swap.
    const bool swapped = Logged(os, Op::RemoveFile) || Logged(os, Op::RenameFile);
    for (const Start& start : os.starts) {
        if (start.version.empty())
            broken.push_back("the application was started while " + start.path + " did not exist");
        else if (swapped && start.version == OldVersion)
            broken.push_back("the application was started after a swap while Korvel8.Exe held the old version");
    }
}

void CheckCompletionNotices(const SimOs& os, const std::string& mainExe, std::vector<std::string>& broken)
{
    for (const ShownMessage& message : os.messages) {
        if (IsCompletionNotice(message) && HoldsOldVersion(message.filesWhileShown, mainExe))
            broken.push_back("the completion notice was shown while Korvel8.Exe held the old version");
    }
}

void CheckEnd(const SimOs& os, int exitStatus, std::vector<std::string>& broken)
{
    if (os.stoppedAtCallLimit)
        broken.push_back("the run did not end within " + std::to_string(os.callLimit) + " calls");
    else if (exitStatus == 1 && !FailedWriteLogged(os))
        broken.push_back("exit status 1 without a failed registry write");
    else if (exitStatus != 0 && exitStatus != 1)
        broken.push_back("exit status " + std::to_string(exitStatus));
    if (os.keysLeftOpen != 0)
        broken.push_back("a registry key was left open");
}

} // namespace

std::vector<std::string> BrokenInvariants(const SimOs& os, int exitStatus, const std::string& appDir)
{
    const std::string mainExe = appDir + "Korvel8.Exe";
    std::vector<std::string> broken;
    CheckFilesKept(os, mainExe, appDir + "Korvel8.Exe.new", broken);
    CheckStarts(os, broken);
    CheckCompletionNotices(os, mainExe, broken);
    CheckEnd(os, exitStatus, broken);
    return broken;
}
