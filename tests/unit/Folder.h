#pragma once

#include "sim/SimOs.h"

#include <string>
#include <vector>

// The application's folder as the tests set it up, and the texts the user can be shown.

const std::string Dir = "C:\\Apps\\Korvel\\";
const std::string UpdaterExe = Dir + "Updater.exe";
const std::string MainExe = Dir + "Korvel8.Exe";
const std::string NewExe = Dir + "Korvel8.Exe.new";
const std::string RunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

const std::string CouldNotUpdate = "Could not update";
const std::string RestartNeededText =
    "Korvel could not be automatically updated.  Please restart the computer to update Korvel.";
const std::string ManualStepsText = "Korvel could not be automatically updated.  Please delete: "
                                    "C:\\Apps\\Korvel\\Korvel8.Exe\r\n"
                                    "And rename this file: C:\\Apps\\Korvel\\Korvel8.Exe.new\r\n"
                                    "to Korvel8.Exe";

// The updater started in the folder with these arguments, Korvel8.Exe holding the version "old".
SimOs FolderWithoutUpdate(const std::string& arguments = "");
// The same with Korvel8.Exe.new beside it, holding the version "new".
SimOs FolderWithUpdate(const std::string& arguments = "");

// The messages shown, each named by what it is: "restart needed", "manual steps", "completion",
// "error report", or "other: " and its text.
std::vector<std::string> MessagesShown(const SimOs& os);

// The versions started, in order and separated by blanks; empty when nothing was started.
std::string StartedVersions(const SimOs& os);

// The data of the logon retry value without its terminating zero; empty when there is none.
std::string RunOnceCommandLine(const SimOs& os);

// The virtual times of the calls of one operation.
std::vector<std::uint64_t> TimesOf(const SimOs& os, Op op);

// The clock values the updater read, in order, each as the time elapsed since `origin` (wrapping
// as the clock does).
std::vector<std::uint32_t> ReadingsSince(const SimOs& os, std::uint32_t origin);

// The clock value read last before, or first after, the first call of `op`.
std::uint32_t ReadingBeforeFirst(const SimOs& os, Op op);
std::uint32_t ReadingAfterFirst(const SimOs& os, Op op);
