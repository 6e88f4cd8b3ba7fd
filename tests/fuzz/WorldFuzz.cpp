// Fuzz target: the whole updater run in a simulated world that the fuzzer's bytes choose.
// Set KORVEL_FUZZ_SHOW_WORLD=1 to have each input's world and outcome printed.

#include "FuzzReport.h"
#include "World.h"
#include "WorldInvariants.h"
#include "WorldActors.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string DescribeOutcome(const SimOs& sim, const RunRecord& record)
{
    std::string text = "\n-- outcome: exit status " + std::to_string(record.status) + ", " +
                       std::to_string(sim.log.size()) + " calls, " + std::to_string(sim.NowMs()) + " ms";
    for (const ShownMessage& message : sim.messages)
        text += "\n  at " + std::to_string(message.atMs) + " ms message \"" + message.caption + "\"";
    for (const Start& start : sim.starts)
        text += "\n  at " + std::to_string(start.atMs) + " ms started " + Escaped(start.path) + " holding \"" +
                start.version + "\"";
    for (const auto& [path, file] : sim.files)
        text += "\n  left: " + Escaped(path) + (file.directory ? " (directory)" : " holding \"" + file.version + "\"");
    return text;
}

std::string DescribeCalls(const SimOs& sim)
{
    std::string text = "\n-- calls:";
    for (std::size_t i = 0; i < sim.log.size(); ++i)
        text += "\n  #" + std::to_string(i) + " at " + std::to_string(sim.log[i].atMs) + " ms " +
                OpName(sim.log[i].op) + " " + Escaped(sim.log[i].detail) + (sim.log[i].failed ? " (failed)" : "");
    return text;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

void WireUp(SimOs& sim, const World& world, RunRecord& record)
{
    sim.callLimit = MaxCallsPerRun;
    sim.faultPlan = [&world](std::size_t index, Op op) { return world.CallFails(index, op); };
    record.newFileAtModeChoice = world.newExe.kind == FileKind::File;
    sim.betweenCalls = [&world, &record](SimOs& os, const Call& lastCall) {
        record.modeChosen = record.modeChosen || lastCall.op == Op::FileExists;
        bool deletedNewVersion = false;
        if (!record.otherProcessDone)
            record.otherProcessDone = LetOtherProcessAct(os, world, lastCall, deletedNewVersion);
        record.newVersionDeletedByOthers = record.newVersionDeletedByOthers || deletedNewVersion;
        if (!record.modeChosen)
            record.newFileAtModeChoice = os.Exists(world.NewExePath());
    };
    sim.user = [&world, &record](SimOs& os, const ShownMessage&) {
        if (ActAsUser(os, world, world.ActionAtMessage(os.messages.size() - 1)))
            record.newVersionDeletedByOthers = true;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool showWorld = std::getenv("KORVEL_FUZZ_SHOW_WORLD") != nullptr;
    const World world = DecodeWorld(data, size);
    SimOs sim;
    Furnish(sim, world);
    RunRecord record;
    WireUp(sim, world, record);
    record.status = sim.RunProcess();
    const std::vector<std::string> broken = BrokenWorldInvariants(world, sim, record);
    if (!broken.empty())
        ReportViolation(Joined(broken), Describe(world) + DescribeOutcome(sim, record) + DescribeCalls(sim));
    if (showWorld)
        std::fprintf(stderr, "%s%s\n\n", Describe(world).c_str(), DescribeOutcome(sim, record).c_str());
    return 0;
}
