#include "Folder.h"

SimOs FolderWithoutUpdate(const std::string& arguments)
{
    SimOs os;
    os.SetUpdaterPath(UpdaterExe, arguments);
    os.files[MainExe] = {"old"};
    return os;
}

SimOs FolderWithUpdate(const std::string& arguments)
{
    SimOs os = FolderWithoutUpdate(arguments);
    os.files[NewExe] = {"new"};
    return os;
}

namespace {

std::string Kind(const ShownMessage& message)
{
    if (message.errorReport)
        return "error report";
    if (message.caption == CouldNotUpdate && message.text == RestartNeededText)
        return "restart needed";
    if (message.caption == CouldNotUpdate && message.text == ManualStepsText)
        return "manual steps";
    if (message.caption == "Update complete" && message.text == "Korvel has been updated")
        return "completion";
    return "other: " + message.caption + " / " + message.text;
}

} // namespace

std::vector<std::string> MessagesShown(const SimOs& os)
{
    std::vector<std::string> kinds;
    for (const ShownMessage& message : os.messages)
        kinds.push_back(Kind(message));
    return kinds;
}

std::string StartedVersions(const SimOs& os)
{
    std::string versions;
    for (const Start& start : os.starts)
        versions += (versions.empty() ? "" : " ") + start.version;
    return versions;
}

std::string RunOnceCommandLine(const SimOs& os)
{
    const auto key = os.registry.find(RunOnceKey);
    if (key == os.registry.end())
        return {};
    const auto value = key->second.find("Korvel8Update");
    if (value == key->second.end())
        return {};
    const std::string& bytes = value->second.bytes;
    return bytes.substr(0, bytes.size() - 1);
}

std::vector<std::uint64_t> TimesOf(const SimOs& os, Op op)
{
    std::vector<std::uint64_t> times;
    for (const Call& call : os.log) {
        if (call.op == op)
            times.push_back(call.atMs);
    }
    return times;
}

namespace {

std::uint32_t Reading(const Call& call)
{
    return static_cast<std::uint32_t>(std::stoul(call.detail));
}

} // namespace

std::vector<std::uint32_t> ReadingsSince(const SimOs& os, std::uint32_t origin)
{
    std::vector<std::uint32_t> elapsed;
    for (const Call& call : os.log) {
        if (call.op == Op::TickCount)
            elapsed.push_back(Reading(call) - origin);
    }
    return elapsed;
}

std::uint32_t ReadingBeforeFirst(const SimOs& os, Op op)
{
    std::uint32_t reading = 0;
    for (const Call& call : os.log) {
        if (call.op == op)
            break;
        if (call.op == Op::TickCount)
            reading = Reading(call);
    }
    return reading;
}

std::uint32_t ReadingAfterFirst(const SimOs& os, Op op)
{
    bool seen = false;
    for (const Call& call : os.log) {
        if (seen && call.op == Op::TickCount)
            return Reading(call);
        seen = seen || call.op == op;
    }
    return 0;
}
