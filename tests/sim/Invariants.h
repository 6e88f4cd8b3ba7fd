#pragma once

#include "SimOs.h"

#include <string>
#include <vector>

// What must hold after any run of the updater, whatever failed on the way, for a run that began
// with the application's executable in the version "old", the new one in the version "new", or
// both, in appDir. Returns one line per broken rule; empty when the run was sound.
// True when an existence test was made to fail: the updater was told that a file present was missing.
bool ExistenceTestFailed(const SimOs& os);

std::vector<std::string> BrokenInvariants(const SimOs& os, int exitStatus, const std::string& appDir);
