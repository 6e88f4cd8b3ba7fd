#include "WorldActors.h"

#include <algorithm>

// The updater opens nothing but Korvel8.Exe, one handle at a time.
bool UpdaterHoldsMainExe(const SimOs& sim)
{
    const auto opened = std::count_if(sim.log.begin(), sim.log.end(), [](const Call& call) {
        return call.op == Op::OpenExclusive && !call.failed;
    });
    return opened > static_cast<std::ptrdiff_t>(sim.CountCalls(Op::CloseFile));
}

namespace {

bool InUse(const SimOs& sim, const World& world, const std::string& path)
{
    return sim.IsHeld(path) || (path == world.MainExePath() && UpdaterHoldsMainExe(sim));
}

// Deletes one executable, but only while the other one is there as a file.
bool DeleteKeepingOne(SimOs& sim, const World& world, const std::string& path, const std::string& other)
{
    if (!sim.Exists(path) || !sim.Exists(other) || InUse(sim, world, path))
        return false;
    sim.files.erase(path);
    return true;
}

bool Rename(SimOs& sim, const World& world, const std::string& from, const std::string& to)
{
    if (!sim.Exists(from) || sim.files.count(to) != 0 || InUse(sim, world, from))
        return false;
    sim.files[to] = sim.files[from];
    sim.files.erase(from);
    return true;
}

void Hold(SimOs& sim, const World& world, const std::string& path, bool forever, std::uint64_t ms)
{
    if (!sim.Exists(path) || InUse(sim, world, path))
        return;
    if (forever)
        sim.HoldForever(path);
    else
        sim.HoldFor(path, ms);
}

} // namespace

bool ActAsUser(SimOs& sim, const World& world, UserAction action)
{
    const std::string mainExe = world.MainExePath();
    const std::string newExe = world.NewExePath();
    switch (action) {
    case UserAction::Nothing:
        break;
    case UserAction::DoManualSteps:
        if (DeleteKeepingOne(sim, world, mainExe, newExe))
            Rename(sim, world, newExe, mainExe);
        break;
    case UserAction::CloseApplication:
        sim.Release(mainExe);
        break;
    case UserAction::ReopenApplication:
        Hold(sim, world, mainExe, true, 0);
        break;
    case UserAction::DeleteNewFile:
        return DeleteKeepingOne(sim, world, newExe, mainExe);
    case UserAction::DeleteMainOnly:
        DeleteKeepingOne(sim, world, mainExe, newExe);
        break;
    case UserAction::RenameNewOnly:
        Rename(sim, world, newExe, mainExe);
        break;
    case UserAction::HoldNewFile:
        Hold(sim, world, newExe, true, 0);
        break;
    }
    return false;
}

bool LetOtherProcessAct(SimOs& sim, const World& world, const Call& lastCall, bool& deletedNewVersion)
{
    const OtherProcess& other = world.otherProcess;
    const bool deletes = other.action == OtherAction::Delete;
    if (sim.log.size() < other.atCall || (deletes && lastCall.op != Op::Pause))
        return false;
    if (other.target == OtherTarget::Nobody)
        return true;
    const bool onMain = other.target == OtherTarget::MainExe;
    const std::string path = onMain ? world.MainExePath() : world.NewExePath();
    const std::string otherPath = onMain ? world.NewExePath() : world.MainExePath();
    if (deletes)
        deletedNewVersion = DeleteKeepingOne(sim, world, path, otherPath) && !onMain;
    else
        Hold(sim, world, path, other.action == OtherAction::HoldForever, other.holdMs);
    return true;
}
