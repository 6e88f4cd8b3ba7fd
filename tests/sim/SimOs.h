#pragma once

#include "os/OsApi.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// A simulated Windows for running the whole updater in one test process: a virtual clock that only
// pauses move, a folder of files, other processes holding files open, a registry, and a scripted
// user who answers each message box.

enum class Op {
    OwnPath, Argument, FileExists, OpenExclusive, CloseFile, ResetAttributes, RemoveFile, RenameFile,
    StartApplication, ShowMessage, ShowErrorReport, TickCount, Pause, CreateUserKey, WriteStringValue,
    CloseKey,
};
const char* OpName(Op op);

inline std::string Str(const Text& text)
{
    return std::string(text.c_str(), text.size());
}

// Shows the updater's text in test failures.
inline void PrintTo(const Text& text, std::ostream* out)
{
    *out << '"' << Str(text) << '"';
}
// Operations whose failure the updater can meet: a missing file, a refused change, a registry
// error, or a start or message box that silently does nothing.
bool CanFail(Op op);

// Case-insensitive comparison, as Windows compares file and key names.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct SimFile {
    std::string version;            // what the file holds, e.g. "old" or "new"
    std::uint32_t attributes = 0x20;
    bool directory = false;
    bool runningImage = false;      // a running program not holding its file: opens work, delete fails
};
using FileTable = std::map<std::string, SimFile, NoCaseLess>;

// A hold that never ends, for HoldFor.
constexpr std::uint64_t Forever = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint32_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, Archive = 0x20;

struct Call {
    std::uint64_t atMs;             // virtual time since the run began
    Op op;
    std::string detail;
    bool failed;
};

struct ShownMessage {
    std::uint64_t atMs;
    std::string text;
    std::string caption;
    bool errorReport;               // the unhandled-error report rather than an ordinary message
    FileTable filesWhileShown;      // the folder as it was when the box appeared
};

struct Start {
    std::uint64_t atMs;
    std::string path;
    std::string version;            // empty when no such file existed
    FileTable filesAtStart;         // the folder as it was when the program was started
};

struct RegistryWrite {
    std::uint64_t atMs;
    std::string name;
    FileTable filesWhenWritten;     // the folder as it was when the value was written
};

struct RegistryValue {
    std::string type;
    std::string bytes;              // as stored, terminating zero included
};
using RegistryKeyValues = std::map<std::string, RegistryValue, NoCaseLess>;

class SimOs final : public OsApi {
public:
    SimOs();

    // The world before the run. Paths are the system's own names, in UTF-8 standing for UTF-16;
    // the updater sees them through the ANSI code page.
    std::string ownPath = "C:\\Apps\\Korvel\\Updater.exe";
    std::string commandLine = "\"C:\\Apps\\Korvel\\Updater.exe\"";
    FileTable files;
    std::map<std::string, RegistryKeyValues, NoCaseLess> registry;
    std::function<bool(unsigned char)> leadBytes = [](unsigned char) { return false; };
    // Converts a name into the ANSI code page without best fit; false when a character has no exact
    // form there. By default every name is already its ANSI form.
    std::function<bool(const std::string& name, std::string& ansi)> toAnsi =
        [](const std::string& name, std::string& ansi) {
            ansi = name;
            return true;
        };
    // The short (8.3) names of folders, each ending in "\\" (C:\Users\Michał\ may be C:\Users\MICHA~1\ in
    // short). A path through a folder's short name reaches the same files; a folder missing here has
    // no short name, as on a volume that makes none.
    std::map<std::string, std::string, NoCaseLess> shortFolderNames;
    // Decides whether call number `index` (counted from 0 over every call) fails.
    std::function<bool(std::size_t index, Op op)> faultPlan = [](std::size_t, Op) { return false; };
    std::set<Op> failingOps;
    // The user at a message box: may act on the world before dismissing it.
    std::function<void(SimOs&, const ShownMessage&)> user = [](SimOs&, const ShownMessage&) {};
    std::uint32_t userDelayMs = 0;  // how long each message box stays open
    // How long every call takes besides its own pause or message box, so that the clock is not only
    // read at multiples of the poll interval.
    std::uint32_t callDurationMs = 0;
    // When set, how long each call takes instead, by its operation and its number among that
    // operation's calls (from 0): calls of uneven cost put one clock reading anywhere.
    std::function<std::uint32_t(Op op, std::size_t nthOfOp)> callCostMs;
    // Other processes acting on the world right after each call of the updater (called with that
    // call, just before the next one). It changes the world directly, never through the OsApi calls.
    std::function<void(SimOs&, const Call&)> betweenCalls = [](SimOs&, const Call&) {};
    // A run that would make more calls than this is stopped as one that never ends.
    std::size_t callLimit = 100000;

    void SetStartTick(std::uint32_t tick);
    void SetUpdaterPath(const std::string& path, const std::string& arguments);
    // Another process keeps the file open, allowing no delete, for the first `ms` of the run.
    void HoldFor(const std::string& path, std::uint64_t ms);
    void HoldForever(const std::string& path);
    void Release(const std::string& path);
    bool IsHeld(const std::string& path) const;

    // Runs the updater as a process: returns its exit status; handles and keys it leaves open are
    // closed, as the system does when a process ends, and counted first. A run stopped at the call
    // limit returns StoppedStatus.
    int RunProcess();
    static constexpr int StoppedStatus = -1;

    // What happened.
    std::uint64_t NowMs() const { return nowMs_; }
    std::vector<Call> log;
    std::vector<ShownMessage> messages;
    std::vector<Start> starts;
    std::vector<RegistryWrite> registryWrites;   // the values written, in order
    std::size_t handlesLeftOpen = 0;
    std::size_t keysLeftOpen = 0;
    bool stoppedAtCallLimit = false;
    std::size_t CountCalls(Op op) const;
    bool Exists(const std::string& path) const;
    std::string VersionOf(const std::string& path) const;   // empty when missing

    // OsApi
    Text OwnPath() override;
    Text Argument(int n) override;
    bool FileExists(const Text& path) override;
    std::int32_t OpenExclusive(const Text& path) override;
    void CloseFile(std::int32_t handle) override;
    bool ResetAttributes(const Text& path) override;
    bool RemoveFile(const Text& path) override;
    bool RenameFile(const Text& from, const Text& to) override;
    void StartApplication(const Text& path) override;
    void ShowMessage(const Text& text, const Text& caption) override;
    void ShowErrorReport(const Text& text, const Text& caption) override;
    std::uint32_t TickCount() override;
    void Pause(std::uint32_t milliseconds) override;
    RegistryKey CreateUserKey(const Text& subkey) override;
    bool WriteStringValue(RegistryKey key, const Text& name, const Text& data) override;
    void CloseKey(RegistryKey key) override;
    // A code-page lookup, not an effect on the world: it is not logged.
    bool IsLeadByte(unsigned char byte) override;

private:
    std::string ShortForm(const std::string& path) const;
    std::string LongForm(const std::string& path) const;   // the file's own name, short names resolved
    bool Record(Op op, const std::string& detail); // logs the call; true when it is to fail
    void MarkLastFailed();
    bool OpenByUpdater(const std::string& path) const;
    void Show(const std::string& text, const std::string& caption, bool errorReport);

    std::uint32_t startTick_ = 0;
    std::uint64_t nowMs_ = 0;
    std::map<std::string, std::uint64_t, NoCaseLess> heldUntilMs_;
    std::map<std::int32_t, std::string> openHandles_;
    std::map<RegistryKey, std::string> openKeys_;
    std::map<Op, std::size_t> callsOfOp_;
    std::int32_t nextHandle_ = 0x100;
    RegistryKey nextKey_ = 0x80000100;
};
