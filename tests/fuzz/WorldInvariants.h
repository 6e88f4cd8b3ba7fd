#pragma once

#include "World.h"

#include <string>
#include <vector>

// What a run showed beyond what the simulated system records itself.
struct RunRecord {
    int status = 0;
    bool newVersionDeletedByOthers = false;   // by the user or another process
    bool otherProcessDone = false;
    bool modeChosen = false;                  // the first existence test has been made
    bool newFileAtModeChoice = false;         // Korvel8.Exe.new was a file then
};

// A run must end within this many calls: a wait that reaches its deadline takes about 85 polls of
// four calls each, 30 s of manual-steps requests at stage 1 up to 121 polls of about eleven, the
// retried rename 40 rounds of four, and the swap and the escalation a few dozen more.
constexpr std::size_t MaxCallsPerRun = 2500;

// The invariants of the fault sweep, and beyond them: the new version is kept unless the user
// or another process deleted it; in update mode the application starts, and the completion notice appears, only with
// the new version in place; the manual steps are asked for only while Korvel8.Exe.new exists;
// messages and virtual time are bounded; a failed registry write always
// gives status 1 and the error report; a logon retry reads back as a stage and "/norun".
// Returns one line per broken rule; empty when the run kept them all.
std::vector<std::string> BrokenWorldInvariants(const World& world, const SimOs& sim, const RunRecord& record);
