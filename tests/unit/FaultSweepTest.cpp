#include "Folder.h"

#include "sim/Invariants.h"

#include <gtest/gtest.h>

namespace {

using Messages = std::vector<std::string>;

// Far more calls than any sound run makes, even one that waits past the deadline at stage 1.
constexpr std::size_t CallLimit = 5000;

struct Scenario {
    std::string name;
    std::function<SimOs()> world;
    // What the scenario does when nothing fails.
    Messages messages;
    std::string startedVersion; // empty: nothing started
};

// Names the scenario in test names and messages instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

SimOs HeldFor(SimOs os, std::uint64_t ms)
{
    os.HoldFor(MainExe, ms);
    return os;
}

SimOs StageOneWhileHeld()
{
    SimOs os = HeldFor(FolderWithUpdate("/ls1 /norun"), 30000);
    os.userDelayMs = 5000;
    return os;
}

// Each request is read for 2 s: the run gives up on the fourteenth, the first after 30 s of asking.
SimOs StageOneHeldForever()
{
    SimOs os = FolderWithUpdate("/ls1 /norun");
    os.HoldForever(MainExe);
    os.userDelayMs = 2000;
    return os;
}

// A scanner keeps the new file open for 4 s after the delete.
SimOs RenameRefusedForAWhile()
{
    SimOs os = FolderWithUpdate();
    os.HoldFor(NewExe, 5500);
    return os;
}

SimOs NewFileTakenAtTheSwap()
{
    SimOs os = FolderWithUpdate();
    os.betweenCalls = [](SimOs& world, const Call& call) {
        if (call.op == Op::CloseFile)
            world.files.erase(NewExe);
    };
    return os;
}

SimOs StageTwoWithStuckAttributes()
{
    SimOs os = FolderWithUpdate("/ls2 /norun");
    os.failingOps = {Op::ResetAttributes};
    return os;
}

const Scenario Scenarios[] = {
    {"PlainUpdate", [] { return FolderWithUpdate(); }, {}, "new"},
    {"UpdateWithNoRun", [] { return FolderWithUpdate("/norun"); }, {"completion"}, ""},
    {"UpdateHeldThenReleased", [] { return HeldFor(FolderWithUpdate(), 5000); }, {}, "new"},
    {"UpdateHeldPastTheDeadline", [] { return HeldFor(FolderWithUpdate(), 60000); }, {"restart needed"}, ""},
    {"StageOneRun", StageOneWhileHeld, {"manual steps", "manual steps", "manual steps", "completion"}, ""},
    {"StageOneHeldForever", StageOneHeldForever, Messages(14, "manual steps"), ""},
    {"StageTwoRun", StageTwoWithStuckAttributes, {"manual steps", "completion"}, ""},
    {"RenameRefusedForAWhile", RenameRefusedForAWhile, {}, "new"},
    {"NewFileTakenAtTheSwap", NewFileTakenAtTheSwap, {}, "old"},
    {"RestartMode", [] { return HeldFor(FolderWithoutUpdate("/runaw"), 3000); }, {}, "old"},
};

class FaultSweep : public testing::TestWithParam<Scenario> {
protected:
    // Runs the scenario with the calls chosen by the plan failing; reports every broken invariant.
    void RunWithFaults(std::size_t k, bool everyLaterCallToo)
    {
        SimOs os = GetParam().world();
        os.callLimit = CallLimit;
        os.faultPlan = [k, everyLaterCallToo](std::size_t index, Op) {
            return index == k || (everyLaterCallToo && index > k);
        };
        const int status = os.RunProcess();
        ASSERT_GT(os.log.size(), k);
        const Op op = os.log[k].op;
        if (CanFail(op)) {
            EXPECT_TRUE(os.log[k].failed) << "call " << k << " (" << OpName(op) << ") was not made to fail";
        }
        for (const std::string& broken : BrokenInvariants(os, status, Dir)) {
            ADD_FAILURE() << GetParam().name << ", call " << k << " (" << OpName(op) << ")"
                          << (everyLaterCallToo ? " and every later call" : "") << " failing: " << broken;
        }
    }
};

TEST_P(FaultSweep, BaseRunDoesWhatTheScenarioSays)
{
    SimOs os = GetParam().world();
    const int status = os.RunProcess();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MessagesShown(os), GetParam().messages);
    const std::vector<std::string> startedVersions = [&os] {
        std::vector<std::string> versions;
        for (const Start& start : os.starts)
            versions.push_back(start.version);
        return versions;
    }();
    const std::string& expected = GetParam().startedVersion;
    EXPECT_EQ(startedVersions, expected.empty() ? std::vector<std::string>() : std::vector<std::string>{expected});
    EXPECT_TRUE(BrokenInvariants(os, status, Dir).empty());
}

TEST_P(FaultSweep, NoFailingCallBreaksAnInvariant)
{
    SimOs base = GetParam().world();
    base.RunProcess();
    for (std::size_t k = 0; k < base.log.size(); ++k) {
        RunWithFaults(k, false);
        RunWithFaults(k, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

} // namespace
