#pragma once

#include "World.h"

// Those who act on the folder besides the updater: the user at a message box, and another process
// between two of the updater's calls. Both act as they could on a real system: only on files that
// no program holds open, and never so that both executables are lost.

// True while the updater has Korvel8.Exe open.
bool UpdaterHoldsMainExe(const SimOs& sim);

// The user's action at a message box; true when it deleted the new version.
bool ActAsUser(SimOs& sim, const World& world, UserAction action);

// Called between two calls of the updater, with the earlier one: lets the other process act once
// its time has come. Returns true once it has acted (or found nothing to do); `deletedNewVersion`
// tells whether it deleted the new version.
bool LetOtherProcessAct(SimOs& sim, const World& world, const Call& lastCall, bool& deletedNewVersion);
