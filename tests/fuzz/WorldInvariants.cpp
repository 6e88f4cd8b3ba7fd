#include "WorldInvariants.h"

#include "FuzzReport.h"

#include "Updater/Updater.h"
#include "os/CommandLine.h"
#include "sim/Invariants.h"

#include <algorithm>

namespace {

// Time spent outside message boxes and calls: the 20 s wait, up to 30 s more of asking for the
// manual steps at stage 1, the 1.5 s settle pause, up to 10 s of retried renames and the 1 s pause
// before a restart, each with a poll interval to spare.
constexpr std::uint64_t MaxRunMsOutsideMessages =
    WaitLimitMs + StageOneMinPromptingMs + SettleDelayMs + RenameRetryLimitMs + RelaunchDelayMs + 4 * PollIntervalMs;
// The manual-steps requests of the wait (at most one a poll interval for 30 s, and at least five),
// two more in the swap (a refused attribute reset and a refused delete or rename at stage 2) or
// the restart-needed message, and the error report.
constexpr std::size_t MaxStageOneRequests = StageOneMinPromptingMs / PollIntervalMs + 1;
static_assert(MaxStageOneRequests >= StageOneMinRequests, "at least the minimum number of requests");
constexpr std::size_t MaxMessagesPerRun = MaxStageOneRequests + 3;

const char RunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char RetryValueName[] = "Korvel8Update";
const char NewVersion[] = "new";

using Broken = std::vector<std::string>;

bool SamePath(const std::string& a, const std::string& b)
{
    const NoCaseLess less;
    return !less(a, b) && !less(b, a);
}

bool HoldsNewVersion(const FileTable& files, const std::string& path)
{
    const auto file = files.find(path);
    return file != files.end() && !file->second.directory && file->second.version == NewVersion;
}

// Update mode is chosen by the first existence test.
bool RanInUpdateMode(const World& world, const SimOs& sim, const RunRecord& record)
{
    const auto firstTest = std::find_if(sim.log.begin(), sim.log.end(),
                                        [](const Call& call) { return call.op == Op::FileExists; });
    return firstTest != sim.log.end() && !firstTest->failed && SamePath(firstTest->detail, world.AnsiNewExePath()) &&
           record.newFileAtModeChoice;
}

void CheckNewVersionKept(const World& world, const SimOs& sim, const RunRecord& record, Broken& broken)
{
    const bool kept = HoldsNewVersion(sim.files, world.MainExePath()) || HoldsNewVersion(sim.files, world.NewExePath());
    if (world.newExe.kind == FileKind::File && !record.newVersionDeletedByOthers && !kept)
        broken.push_back("the new version is lost although neither the user nor another process deleted it");
}

// In update mode the application comes back in its old version only when there is nothing to
// install: Korvel8.Exe.new is gone, or an existence test wrongly said so.
void CheckUpdateModeCompletion(const World& world, const SimOs& sim, const RunRecord& record, Broken& broken)
{
    const bool updateMode = RanInUpdateMode(world, sim, record);
    for (const Start& start : sim.starts) {
        const bool nothingToInstall =
            !HoldsNewVersion(start.filesAtStart, world.NewExePath()) || ExistenceTestFailed(sim);
        if (!SamePath(start.path, world.AnsiMainExePath()))
            broken.push_back("started something other than Korvel8.Exe: " + Escaped(start.path));
        else if (updateMode && start.version != NewVersion && !nothingToInstall)
            broken.push_back("started Korvel8.Exe in update mode while it held \"" + start.version + "\"");
    }
    for (const ShownMessage& message : sim.messages)
        if (message.caption == "Update complete" && !HoldsNewVersion(message.filesWhileShown, world.MainExePath()))
            broken.push_back("the completion notice while Korvel8.Exe did not hold the new version");
}

// Following the manual steps deletes Korvel8.Exe: they may only be asked for while there is a new
// version to rename in its place. A restart or a logon retry without one would install nothing.
void CheckNothingAskedWithoutANewVersion(const World& world, const SimOs& sim, Broken& broken)
{
    for (const ShownMessage& message : sim.messages)
        if (message.caption == "Could not update" && !HoldsNewVersion(message.filesWhileShown, world.NewExePath()))
            broken.push_back("\"" + Escaped(message.text.substr(0, 60)) + "...\" while Korvel8.Exe.new did not exist");
    for (const RegistryWrite& write : sim.registryWrites)
        if (!HoldsNewVersion(write.filesWhenWritten, world.NewExePath()))
            broken.push_back("the logon retry written while Korvel8.Exe.new did not exist");
}

void CheckBounds(const World& world, const SimOs& sim, Broken& broken)
{
    if (sim.messages.size() > MaxMessagesPerRun)
        broken.push_back(std::to_string(sim.messages.size()) + " message boxes in one run");
    const std::uint64_t inMessages = sim.messages.size() * std::uint64_t{world.userDelayMs};
    const std::uint64_t inCalls = sim.log.size() * std::uint64_t{world.callDurationMs};
    if (sim.NowMs() > MaxRunMsOutsideMessages + inMessages + inCalls)
        broken.push_back("the run took " + std::to_string(sim.NowMs()) + " ms of virtual time");
}

void CheckErrorReport(const SimOs& sim, const RunRecord& record, Broken& broken)
{
    const bool writeFailed = std::any_of(sim.log.begin(), sim.log.end(), [](const Call& call) {
        return call.op == Op::WriteStringValue && call.failed;
    });
    const auto reports = std::count_if(sim.messages.begin(), sim.messages.end(),
                                       [](const ShownMessage& message) { return message.errorReport; });
    const bool reportedLast = !sim.messages.empty() && sim.messages.back().errorReport &&
                              sim.messages.back().caption == "Application Error";
    if (writeFailed && record.status != 1)
        broken.push_back("exit status " + std::to_string(record.status) + " after a failed registry write");
    if (record.status == 1 && (reports != 1 || !reportedLast))
        broken.push_back("exit status 1 without the error report as the last and only report");
    if (record.status == 0 && reports != 0)
        broken.push_back("an error report in a run that ended with status 0");
}

// A logon retry, when written, is the updater's quoted path with stage 1 or 2 and "/norun", and
// splits back into those words.
void CheckLogonRetry(const World& world, const SimOs& sim, Broken& broken)
{
    const auto key = sim.registry.find(RunOnceKey);
    if (key == sim.registry.end() || key->second.count(RetryValueName) == 0)
        return;
    const RegistryValue& value = key->second.at(RetryValueName);
    for (const std::string stage : {"/ls1", "/ls2"}) {
        const std::string commandLine = "\"" + world.AnsiOwnPath() + "\" " + stage + " /norun";
        if (value.type != "REG_SZ" || value.bytes != commandLine + '\0')
            continue;
        if (SplitCommandLine(commandLine) != std::vector<std::string>{world.AnsiOwnPath(), stage, "/norun"})
            broken.push_back("the RunOnce command line does not split back into its words");
        return;
    }
    broken.push_back("RunOnce value \"" + Escaped(value.bytes) + "\" of type " + value.type);
}

// The fault sweep's rules speak of runs that begin with an executable; without one, the run must
// still end, start nothing that is missing, leave no key open and exit with 0 or 1.
void CheckRunWithoutExecutable(const SimOs& sim, const RunRecord& record, Broken& broken)
{
    if (sim.stoppedAtCallLimit)
        broken.push_back("the run did not end within " + std::to_string(sim.callLimit) + " calls");
    if (!sim.starts.empty())
        broken.push_back("started " + Escaped(sim.starts.front().path) + " in a folder without executables");
    if (sim.keysLeftOpen != 0)
        broken.push_back("a registry key was left open");
    if (record.status != 0 && record.status != 1)
        broken.push_back("exit status " + std::to_string(record.status));
}

// Without a name for its folder the updater cannot tell its files from another folder's: it looks
// up its own path and does nothing else.
void CheckNamelessFolderUntouched(const World& world, const SimOs& sim, Broken& broken)
{
    if (!world.Nameless())
        return;
    if (sim.log.size() != 1 || sim.log[0].op != Op::OwnPath)
        broken.push_back("a call beyond its own path in a folder it cannot name");
}

} // namespace

std::vector<std::string> BrokenWorldInvariants(const World& world, const SimOs& sim, const RunRecord& record)
{
    Broken broken;
    if (world.mainExe.kind == FileKind::File || world.newExe.kind == FileKind::File)
        broken = BrokenInvariants(sim, record.status, world.appDir);
    else
        CheckRunWithoutExecutable(sim, record, broken);
    CheckNewVersionKept(world, sim, record, broken);
    CheckUpdateModeCompletion(world, sim, record, broken);
    CheckNothingAskedWithoutANewVersion(world, sim, broken);
    CheckBounds(world, sim, broken);
    CheckErrorReport(sim, record, broken);
    CheckLogonRetry(world, sim, broken);
    CheckNamelessFolderUntouched(world, sim, broken);
    return broken;
}
