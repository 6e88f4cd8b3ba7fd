#include "SimOs.h"

#include "Updater/Updater.h"
#include "os/CommandLine.h"
#include "os/OwnPathForm.h"

#include <algorithm>
#include <cctype>

namespace {

// Unwinds a run that has reached the call limit; nothing in the updater catches it.
struct CallLimitReached {};

} // namespace

const char* OpName(Op op)
{
    static const char* const names[] = {
        "OwnPath",          "Argument",    "FileExists",      "OpenExclusive", "CloseFile",     "ResetAttributes",
        "RemoveFile",       "RenameFile",  "StartApplication", "ShowMessage",  "ShowErrorReport", "TickCount",
        "Pause",            "CreateUserKey", "WriteStringValue", "CloseKey",
    };
    return names[static_cast<int>(op)];
}

bool CanFail(Op op)
{
    switch (op) {
    case Op::FileExists:
    case Op::OpenExclusive:
    case Op::ResetAttributes:
    case Op::RemoveFile:
    case Op::RenameFile:
    case Op::StartApplication:
    case Op::ShowMessage:
    case Op::CreateUserKey:
    case Op::WriteStringValue:
        return true;
    default:
        return false;
    }
}

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

SimOs::SimOs() = default;

void SimOs::SetStartTick(std::uint32_t tick)
{
    startTick_ = tick;
}

void SimOs::SetUpdaterPath(const std::string& path, const std::string& arguments)
{
    ownPath = path;
    commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
}

void SimOs::HoldFor(const std::string& path, std::uint64_t ms)
{
    heldUntilMs_[path] = nowMs_ + ms;
}

void SimOs::HoldForever(const std::string& path)
{
    heldUntilMs_[path] = Forever;
}

void SimOs::Release(const std::string& path)
{
    heldUntilMs_.erase(path);
}

bool SimOs::IsHeld(const std::string& path) const
{
    const auto hold = heldUntilMs_.find(path);
    return hold != heldUntilMs_.end() && nowMs_ < hold->second;
}

int SimOs::RunProcess()
{
    int status = StoppedStatus;
    try {
        status = RunUpdaterProcess(*this);
    } catch (const CallLimitReached&) {
    }
    handlesLeftOpen = openHandles_.size();
    keysLeftOpen = openKeys_.size();
    openHandles_.clear();
    openKeys_.clear();
    return status;
}

std::size_t SimOs::CountCalls(Op op) const
{
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [op](const Call& call) { return call.op == op; }));
}

bool SimOs::Exists(const std::string& path) const
{
    const auto file = files.find(path);
    return file != files.end() && !file->second.directory;
}

std::string SimOs::VersionOf(const std::string& path) const
{
    return Exists(path) ? files.at(path).version : std::string();
}

bool SimOs::Record(Op op, const std::string& detail)
{
    if (!log.empty())
        betweenCalls(*this, Call(log.back()));
    // Only the first call past the limit unwinds: the calls made while unwinding are let through.
    // Closing calls may come from destructors, where unwinding would end the test program.
    const bool closing = op == Op::CloseFile || op == Op::CloseKey;
    if (log.size() >= callLimit && !stoppedAtCallLimit && !closing) {
        stoppedAtCallLimit = true;
        throw CallLimitReached();
    }
    const bool fails = CanFail(op) && (failingOps.count(op) != 0 || faultPlan(log.size(), op));
    log.push_back({nowMs_, op, detail, fails});
    nowMs_ += callCostMs ? callCostMs(op, callsOfOp_[op]++) : callDurationMs;
    return fails;
}

void SimOs::MarkLastFailed()
{
    log.back().failed = true;
}

bool SimOs::OpenByUpdater(const std::string& path) const
{
    const NoCaseLess less;
    return std::any_of(openHandles_.begin(), openHandles_.end(), [&](const auto& handle) {
        return !less(handle.second, path) && !less(path, handle.second);
    });
}

Text SimOs::OwnPath()
{
    const auto toExactAnsi = [this](const std::string& path, Text& ansi) {
        std::string bytes;
        if (!toAnsi(path, bytes))
            return false;
        ansi = bytes;
        return true;
    };
    const auto shortForm = [this](const std::string& path) { return ShortForm(path); };
    const Text path = AnsiFormOfOwnPath(ownPath, toExactAnsi, shortForm);
    Record(Op::OwnPath, Str(path));
    return path;
}

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& head)
{
    const NoCaseLess less;
    return text.size() >= head.size() && !less(text.substr(0, head.size()), head) &&
           !less(head, text.substr(0, head.size()));
}

// The path through its folder's other name (long to short, or short to long); the path itself
// where its folder has only one.
std::string ThroughOtherName(const std::string& path,
                             const std::map<std::string, std::string, NoCaseLess>& shortFolderNames, bool toShort)
{
    for (const auto& folder : shortFolderNames) {
        const std::string& from = toShort ? folder.first : folder.second;
        const std::string& to = toShort ? folder.second : folder.first;
        if (StartsWithNoCase(path, from))
            return to + path.substr(from.size());
    }
    return path;
}

} // namespace

// Like GetShortPathName: the path itself where its folder has no short name.
std::string SimOs::ShortForm(const std::string& path) const
{
    return ThroughOtherName(path, shortFolderNames, true);
}

std::string SimOs::LongForm(const std::string& path) const
{
    return ThroughOtherName(path, shortFolderNames, false);
}

Text SimOs::Argument(int n)
{
    const std::string word = Str(CommandLineWord(commandLine.c_str(), n));
    Record(Op::Argument, std::to_string(n) + " = " + word);
    return word;
}

bool SimOs::FileExists(const Text& pathText)
{
    const std::string path = LongForm(Str(pathText));
    if (Record(Op::FileExists, Str(pathText)))
        return false;
    return Exists(path);
}

std::int32_t SimOs::OpenExclusive(const Text& pathText)
{
    const std::string path = LongForm(Str(pathText));
    const bool refused = Record(Op::OpenExclusive, Str(pathText)) || !Exists(path) || IsHeld(path) || OpenByUpdater(path);
    if (refused) {
        MarkLastFailed();
        return InvalidHandle;
    }
    openHandles_[nextHandle_] = path;
    return nextHandle_++;
}

void SimOs::CloseFile(std::int32_t handle)
{
    Record(Op::CloseFile, std::to_string(handle));
    openHandles_.erase(handle);
}

bool SimOs::ResetAttributes(const Text& pathText)
{
    const std::string path = LongForm(Str(pathText));
    if (Record(Op::ResetAttributes, Str(pathText)) || files.count(path) == 0) {
        MarkLastFailed();
        return false;
    }
    files[path].attributes = Archive;
    return true;
}

bool SimOs::RemoveFile(const Text& pathText)
{
    const std::string path = LongForm(Str(pathText));
    // Other processes act when the call is logged: only then is the folder as the delete finds it.
    const bool failing = Record(Op::RemoveFile, Str(pathText));
    const auto file = files.find(path);
    const bool refused = failing || file == files.end() || file->second.directory ||
                         (file->second.attributes & ReadOnly) != 0 || file->second.runningImage ||
                         IsHeld(path) || OpenByUpdater(path);
    if (refused) {
        MarkLastFailed();
        return false;
    }
    files.erase(file);
    return true;
}

bool SimOs::RenameFile(const Text& fromText, const Text& toText)
{
    const std::string from = LongForm(Str(fromText));
    const std::string to = LongForm(Str(toText));
    const bool refused = Record(Op::RenameFile, Str(fromText) + " -> " + Str(toText)) || files.count(from) == 0 ||
                         files.count(to) != 0 || IsHeld(from) || OpenByUpdater(from);
    if (refused) {
        MarkLastFailed();
        return false;
    }
    files[to] = files[from];
    files.erase(from);
    return true;
}

void SimOs::StartApplication(const Text& pathText)
{
    const std::string path = Str(pathText);
    if (Record(Op::StartApplication, path))
        return;
    starts.push_back({nowMs_, path, VersionOf(LongForm(path)), files});
}

void SimOs::ShowMessage(const Text& messageText, const Text& captionText)
{
    const std::string text = Str(messageText);
    const std::string caption = Str(captionText);
    if (Record(Op::ShowMessage, caption))
        return;
    Show(text, caption, false);
}

void SimOs::ShowErrorReport(const Text& messageText, const Text& captionText)
{
    const std::string text = Str(messageText);
    const std::string caption = Str(captionText);
    Record(Op::ShowErrorReport, caption);
    Show(text, caption, true);
}

void SimOs::Show(const std::string& text, const std::string& caption, bool errorReport)
{
    messages.push_back({nowMs_, text, caption, errorReport, files});
    nowMs_ += userDelayMs;
    user(*this, messages.back());
}

std::uint32_t SimOs::TickCount()
{
    Record(Op::TickCount, {});
    const auto tick = static_cast<std::uint32_t>(startTick_ + nowMs_);
    log.back().detail = std::to_string(tick);
    return tick;
}

void SimOs::Pause(std::uint32_t milliseconds)
{
    Record(Op::Pause, std::to_string(milliseconds));
    nowMs_ += milliseconds;
}

OsApi::RegistryKey SimOs::CreateUserKey(const Text& subkeyText)
{
    const std::string subkey = Str(subkeyText);
    if (Record(Op::CreateUserKey, subkey))
        return NoRegistryKey;
    registry[subkey];
    openKeys_[nextKey_] = subkey;
    return nextKey_++;
}

bool SimOs::WriteStringValue(RegistryKey key, const Text& nameText, const Text& dataText)
{
    const std::string name = Str(nameText);
    const std::string data = Str(dataText);
    const auto open = openKeys_.find(key);
    if (Record(Op::WriteStringValue, name + " = " + data) || open == openKeys_.end()) {
        MarkLastFailed();
        return false;
    }
    registry[open->second][name] = {"REG_SZ", data + '\0'};
    registryWrites.push_back({nowMs_, name, files});
    return true;
}

void SimOs::CloseKey(RegistryKey key)
{
    Record(Op::CloseKey, {});
    openKeys_.erase(key);
}

bool SimOs::IsLeadByte(unsigned char byte)
{
    return leadBytes(byte);
}
