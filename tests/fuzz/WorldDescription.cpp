#include "FuzzReport.h"
#include "World.h"

#include <cstdio>

namespace {

std::string Hex(std::uint32_t value)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string DescribeFile(const FileSetup& file, const char* version)
{
    if (file.kind == FileKind::Missing)
        return "missing";
    std::string text = file.kind == FileKind::Directory ? "a directory" : std::string("a file holding \"") + version + "\"";
    text += ", attributes " + Hex(file.attributes);
    if (file.runningImage)
        text += ", a running image (opens work, delete fails)";
    if (file.holder == Holder::ForAWhile)
        text += ", held open by another process for the first " + std::to_string(file.holdMs) + " ms";
    else if (file.holder == Holder::Forever)
        text += ", held open by another process for ever";
    return text;
}

std::string DescribeFaults(const World& world)
{
    std::string text;
    for (const std::size_t index : world.failingCalls)
        text += " call #" + std::to_string(index) + ";";
    if (world.failingFrom != NoCallIndex)
        text += " every call from #" + std::to_string(world.failingFrom) + " on;";
    for (const Op op : world.failingOps)
        text += std::string(" every ") + OpName(op) + ";";
    return text.empty() ? " none" : text;
}

std::string DescribeOtherProcess(const OtherProcess& other)
{
    if (other.target == OtherTarget::Nobody)
        return "nothing";
    const std::string file = other.target == OtherTarget::MainExe ? "Korvel8.Exe" : "Korvel8.Exe.new";
    const std::string call = "call #" + std::to_string(other.atCall);
    const std::string action =
        other.action == OtherAction::Delete ? "deletes " + file + " at the end of the first pause from " + call + " on"
        : other.action == OtherAction::HoldForever
            ? "opens " + file + " just before " + call + " and holds it for ever"
            : "opens " + file + " just before " + call + " and holds it for " + std::to_string(other.holdMs) + " ms";
    return "another process " + action + " (unless the file is missing or open then, or deleting it would leave no executable)";
}

const char* DescribeAction(UserAction action)
{
    switch (action) {
    case UserAction::Nothing: return "nothing";
    case UserAction::DoManualSteps: return "deletes Korvel8.Exe and renames Korvel8.Exe.new to it";
    case UserAction::CloseApplication: return "closes the application (its hold ends)";
    case UserAction::ReopenApplication: return "starts the application again (holds Korvel8.Exe for ever)";
    case UserAction::DeleteNewFile: return "deletes Korvel8.Exe.new";
    case UserAction::DeleteMainOnly: return "deletes Korvel8.Exe only";
    case UserAction::RenameNewOnly: return "renames Korvel8.Exe.new to Korvel8.Exe";
    case UserAction::HoldNewFile: return "opens Korvel8.Exe.new and keeps it open";
    }
    return "?";
}

std::string DescribeUser(const World& world)
{
    std::string text;
    for (std::size_t i = 0; i < world.userScript.size(); ++i)
        text += "\n  at message " + std::to_string(i + 1) + ": " + DescribeAction(world.userScript[i]);
    return text + "\n  at any later message: nothing";
}

} // namespace

std::string Describe(const World& world)
{
    return "updater: \"" + Escaped(world.ownPath) + "\" (its folder \"" + Escaped(world.appDir) + "\")" +
           (world.doubleByteCodePage ? ", Shift-JIS code page" : "") +
           (world.foreignFolder ? ", a code page that cannot hold the folder's name, its short name \"" +
                                      Escaped(world.shortDir) + "\""
                                : "") +
           "\narguments after the updater's quoted path: \"" + Escaped(world.arguments) + "\"" +
           "\nKorvel8.Exe: " + DescribeFile(world.mainExe, "old") +
           "\nKorvel8.Exe.new: " + DescribeFile(world.newExe, "new") +
           "\nstart tick: " + Hex(world.startTick) +
           "\neach message box stays open " + std::to_string(world.userDelayMs) + " ms" +
           "\neach call takes " + std::to_string(world.callDurationMs) + " ms" +
           "\nfailing (calls counted from #0 over every call):" + DescribeFaults(world) +
           "\nmeanwhile: " + DescribeOtherProcess(world.otherProcess) +
           "\nthe user:" + DescribeUser(world);
}
