#include "Updater.h"

#include "os/PathNames.h"

const char MainExeName[] = "Korvel8.Exe";
const char NewExeName[] = "Korvel8.Exe.new";

namespace {

const char NoRunArgument[] = "/norun";
const char RestartArgument[] = "/runaw";

bool RunAfterUpdateFrom(const std::string& argument)
{
    return argument != NoRunArgument;
}

// The stage digit of a four-character argument; anything but 1 to 3 means a first attempt.
std::uint8_t StageFrom(char stageText)
{
    return (stageText >= '1' && stageText <= '3') ? static_cast<std::uint8_t>(stageText - '0') : 0;
}

} // namespace

UpdateArguments ParseUpdateArguments(const std::string& argument1, const std::string& argument2)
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

std::string Updater::AppDir()
{
    const std::string ownPath = os_.OwnPath();
    const auto isLeadByte = [this](unsigned char byte) { return os_.IsLeadByte(byte); };
    return ownPath.substr(0, DirectoryPartLength(ownPath, isLeadByte));
}

std::string Updater::MainExePath()
{
    return AppDir() + MainExeName;
}

std::string Updater::NewExePath()
{
    return AppDir() + NewExeName;
}

int Updater::Main()
{
    if (os_.FileExists(NewExePath()))
        RunUpdateMode();
    else if (os_.Argument(1) == RestartArgument)
        RunRestartMode();
    return 0;
}

void Updater::RunUpdateMode()
{
    const std::uint32_t startTick = os_.TickCount();
    const std::string argument1 = os_.Argument(1);
    const UpdateArguments arguments =
        ParseUpdateArguments(argument1, argument1.size() == 4 ? os_.Argument(2) : std::string());
    UpdateStage = arguments.stage;
    if (WaitForRelease(startTick, [this] { return OnWaitDeadline(); }) == Flow::EndRun)
        return;
    SwapExecutable(arguments.runAfterUpdate);
}

void Updater::RunRestartMode()
{
    const std::uint32_t startTick = os_.TickCount();
    if (WaitForRelease(startTick, [] { return Flow::EndRun; }) == Flow::EndRun)
        return;
    os_.Pause(RelaunchDelayMs);
    os_.StartApplication(MainExePath());
}
