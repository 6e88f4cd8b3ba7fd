#pragma once

#include "sim/SimOs.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

// A world for the simulated operating system, chosen by the fuzzer's bytes: where the updater lies,
// what Korvel8.Exe ("old") and Korvel8.Exe.new ("new") are and who holds them, the clock, the
// command line, which operations fail, what another process does to the files while the updater
// runs, and what the user does at each message box. Each byte sets one thing, so that a mutated
// byte gives a neighbouring world; bytes past the end read as 0, and all zeros is a plain update.
// In order: place, Korvel8.Exe (shape, holder, hold time), the same for Korvel8.Exe.new, start tick
// (choice, offset), timing (message-box time in the low 3 bits, call time in the high 3), arguments, failing calls (count, then two bytes each),
// failing from (two bytes), failing operations (two bytes), other process (target and action,
// call, hold time), then one byte per message box for the user.

enum class FileKind { File, Missing, Directory };
enum class Holder { Nobody, ForAWhile, Forever };

struct FileSetup {
    FileKind kind = FileKind::File;
    std::uint32_t attributes = Archive;
    bool runningImage = false;
    Holder holder = Holder::Nobody;
    std::uint64_t holdMs = 0;
};

// Another process that acts on one of the executables while the updater runs: it opens the file
// for a while or for ever just before call #atCall, or deletes it at the end of the first pause
// from that call on. Calls between two pauses take at most a few milliseconds, and a delete among
// them would be a race in a window that no swap by delete and rename can close; a delete comes while
// the updater waits.
enum class OtherTarget { Nobody, MainExe, NewExe };
enum class OtherAction { HoldForAWhile, HoldForever, Delete };
struct OtherProcess {
    OtherTarget target = OtherTarget::Nobody;
    OtherAction action = OtherAction::HoldForAWhile;
    std::size_t atCall = 0;
    std::uint64_t holdMs = 0;
};

enum class UserAction {
    Nothing, DoManualSteps, CloseApplication, ReopenApplication, DeleteNewFile, DeleteMainOnly,
    RenameNewOnly, HoldNewFile,
};

constexpr std::size_t NoCallIndex = std::numeric_limits<std::size_t>::max();

struct World {
    std::string ownPath;
    std::string appDir;            // its directory part, as the world was laid out
    bool doubleByteCodePage = false;
    // A folder whose name the code page cannot hold: the updater names it by its short form, or
    // has no name for it when shortDir is empty.
    bool foreignFolder = false;
    std::string shortDir;
    FileSetup mainExe;
    FileSetup newExe;
    std::uint32_t startTick = 0;
    std::uint32_t userDelayMs = 0;
    std::uint32_t callDurationMs = 0;      // 0 to 7 ms for every call
    std::string arguments;         // the command line after the updater's quoted path
    std::set<std::size_t> failingCalls;
    std::size_t failingFrom = NoCallIndex;   // every call from this index on fails
    std::set<Op> failingOps;                 // these operations fail whenever called
    OtherProcess otherProcess;
    std::vector<UserAction> userScript;      // the action at message i; nothing once it runs out

    std::string MainExePath() const { return appDir + MainExeFileName; }
    std::string NewExePath() const { return appDir + NewExeFileName; }
    // The folder and the paths as the updater names them through the ANSI calls.
    bool Nameless() const { return foreignFolder && shortDir.empty(); }
    std::string AnsiAppDir() const { return foreignFolder ? shortDir : appDir; }
    std::string AnsiOwnPath() const { return Nameless() ? "" : AnsiAppDir() + ownPath.substr(appDir.size()); }
    std::string AnsiMainExePath() const { return AnsiAppDir() + MainExeFileName; }
    std::string AnsiNewExePath() const { return AnsiAppDir() + NewExeFileName; }
    bool CallFails(std::size_t index, Op op) const;
    UserAction ActionAtMessage(std::size_t message) const;

    static constexpr const char* MainExeFileName = "Korvel8.Exe";
    static constexpr const char* NewExeFileName = "Korvel8.Exe.new";
};

World DecodeWorld(const std::uint8_t* data, std::size_t size);

// The world written out, for reproducing it in a unit test.
std::string Describe(const World& world);

// Lays the world out in the simulated system: the updater's path and command line, the files and
// their holders, the code page, the clock and how long message boxes stay open.
void Furnish(SimOs& sim, const World& world);
