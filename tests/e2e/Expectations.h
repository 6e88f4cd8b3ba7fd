#pragma once

#include "TestFolder.h"
#include "UpdaterRun.h"

#include <gtest/gtest.h>

#include <string>

// The updater's own texts, as the user must read them.
const char CompletionCaption[] = "Update complete";
const char CompletionText[] = "Korvel has been updated";
const char CouldNotUpdateCaption[] = "Could not update";
const char RestartNeededText[] =
    "Korvel could not be automatically updated.  Please restart the computer to update Korvel.";
std::string ManualStepsText(const std::string& appDir);

// Process start-up under Wine on a machine shared by many tests is slow and uneven: timings are
// checked from below exactly and from above with this allowance.
constexpr std::int64_t LateToleranceMs = 3000;

// A box with exactly this caption and text, no owner window, the OK button only and no icon.
::testing::AssertionResult IsPlainBox(const ShownMessage& shown, const std::string& caption, const std::string& text);

// "started after about expectedMs": not before it, and not more than LateToleranceMs after it.
::testing::AssertionResult TookAbout(std::int64_t actualMs, std::int64_t expectedMs);

// The user did the manual steps at the one manual-steps message of the run: version 2 stays
// installed as Korvel8.Exe and nothing else is left to rename.
void ExpectVersion2InstalledByHand(const UpdaterRun& run, const TestFolder& folder);
