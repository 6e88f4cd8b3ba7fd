#include "Updater.h"

#include "os/PathNames.h"

const char MainExeName[] = "Korvel8.Exe";
const char NewExeName[] = "Korvel8.Exe.new";

namespace {

const char NoRunArgument[] = "/norun";
const char RestartArgument[] = "/runaw";

bool RunAfterUpdateFrom(const Text& argument)
{
    return argument != NoRunArgument;
}

// The stage digit of a four-character argument; anything but 1 to 3 means a first attempt.
std::uint8_t StageFrom(char stageText)
{
    return (stageText >= '1' && stageText <= '3') ? static_cast<std::uint8_t>(stageText - '0') : 0;
}

} // namespace

UpdateArguments ParseUpdateArguments(const Text& argument1, const Text& argument2)
{
    UpdateArguments result;
    if (argument1.size() == 4) {
        result.stage = StageFrom(argument1[3]);
        result.runAfterUpdate = RunAfterUpdateFrom(argument2);
    } else {
        result.runAfterUpdate = RunAfterUpdateFrom(argument1);
    }
    return result;
}

Updater::Updater(OsApi& os) : os_(os) {}

Text Updater::AppDir()
{
    const Text ownPath = os_.OwnPath();
    const auto isLeadByte = [this](unsigned char byte) { return os_.IsLeadByte(byte); };
    return ownPath.Left(DirectoryPartLength(ownPath, isLeadByte));
}

Text Updater::MainExePath()
{
    return AppDir() + MainExeName;
}

Text Updater::NewExePath()
{
    return AppDir() + NewExeName;
}

const ERegistryException* Updater::UnhandledError() const
{
    return writeFailure_.message.empty() ? nullptr : &writeFailure_;
}

int Updater::Main()
{
    // Without an exact name for its own folder every file name would point at another folder or at
    // none: nothing is opened, changed, started or shown.
    if (os_.OwnPath().empty())
        return 0;
    if (os_.FileExists(NewExePath()))
        RunUpdateMode();
    else if (os_.Argument(1) == RestartArgument)
        RunRestartMode();
    return 0;
}

void Updater::RunUpdateMode()
{
    const std::uint32_t startTick = os_.TickCount();
    const Text argument1 = os_.Argument(1);
    const Text argument2 = argument1.size() == 4 ? os_.Argument(2) : Text();
    const UpdateArguments arguments = ParseUpdateArguments(argument1, argument2);
    UpdateStage = arguments.stage;
    if (WaitForRelease(startTick, &Updater::OnWaitDeadline) == Flow::EndRun)
        return;
    SwapExecutable(arguments.runAfterUpdate);
}

void Updater::RunRestartMode()
{
    const std::uint32_t startTick = os_.TickCount();
    if (WaitForRelease(startTick, &Updater::EndRunSilently) == Flow::EndRun)
        return;
    os_.Pause(RelaunchDelayMs);
    StartApplicationIfPresent();
}
