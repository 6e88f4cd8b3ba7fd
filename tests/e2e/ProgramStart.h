#pragma once

#include <windows.h>

#include <functional>

// Called with a new process held at the first instruction of its program's own code: the loader
// has mapped the program and resolved its imports, and nothing of the program has run yet.
using BeforeProgramRuns = std::function<void(HANDLE process)>;

// Runs a process that was created suspended up to that point, calls `prepare`, and lets the
// program go on.
void StartProgramPrepared(HANDLE process, HANDLE mainThread, const BeforeProgramRuns& prepare);
