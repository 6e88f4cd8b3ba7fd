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

bool Exists(const FileTable& files, const std::string& path)
{
    const auto file = files.find(path);
    return file != files.end() && !file->second.directory;
}

void CheckStarts(const SimOs& os, const std::string& newExe, std::vector<std::string>& broken)
{
    // In update mode the new version is started at the end of a swap; the old one only when there
    // is nothing to install. An existence test that wrongly says a file is missing may lead there.
    const bool swapped = Logged(os, Op::RemoveFile) || Logged(os, Op::RenameFile);
    const bool misled = ExistenceTestFailed(os);
    for (const Start& start : os.starts) {
        if (start.version.empty())
            broken.push_back("the application was started while " + start.path + " did not exist");
        else if (start.version != OldVersion || misled)
            continue;
        else if (swapped)
            broken.push_back("the application was started after a swap while Korvel8.Exe held the old version");
        else if (Exists(start.filesAtStart, newExe))
            broken.push_back("the old version was started while Korvel8.Exe.new was waiting to be installed");
    }
}

// Without Korvel8.Exe.new there is nothing to install: nothing to ask of the user and no reason to
// run again at the next logon. Only the completion notice comes after the new file has moved.
void CheckNothingAskedWithoutNewFile(const SimOs& os, const std::string& newExe, std::vector<std::string>& broken)
{
    for (const ShownMessage& message : os.messages) {
        if (!IsCompletionNotice(message) && !message.errorReport && !Exists(message.filesWhileShown, newExe))
            broken.push_back("\"" + message.caption + "\" was shown while Korvel8.Exe.new was missing");
    }
    for (const RegistryWrite& write : os.registryWrites) {
        if (!Exists(write.filesWhenWritten, newExe))
            broken.push_back("the logon retry was written while Korvel8.Exe.new was missing");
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

bool ExistenceTestFailed(const SimOs& os)
{
    return std::any_of(os.log.begin(), os.log.end(),
                       [](const Call& call) { return call.op == Op::FileExists && call.failed; });
}

std::vector<std::string> BrokenInvariants(const SimOs& os, int exitStatus, const std::string& appDir)
{
    const std::string mainExe = appDir + "Korvel8.Exe";
    const std::string newExe = appDir + "Korvel8.Exe.new";
    std::vector<std::string> broken;
    CheckFilesKept(os, mainExe, newExe, broken);
    CheckStarts(os, newExe, broken);
    CheckNothingAskedWithoutNewFile(os, newExe, broken);
    CheckCompletionNotices(os, mainExe, broken);
    CheckEnd(os, exitStatus, broken);
    return broken;
}
