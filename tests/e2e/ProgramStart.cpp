#include "ProgramStart.h"

#include "RemoteImage.h"

#include <stdexcept>

namespace {

// "jmp $": two bytes that keep the thread on the spot.
const unsigned char JumpToItself[] = {0xEB, 0xFE};

DWORD InstructionPointer(HANDLE thread)
{
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context))
        throw std::runtime_error("cannot read the other process's main thread");
    return context.Eip;
}

// Lets the thread run until it is at `address`, and leaves it suspended there.
void RunUntil(HANDLE thread, RemoteAddress address)
{
    for (int waited = 0; waited < 15000; ++waited) {
        ResumeThread(thread);
        Sleep(1);
        SuspendThread(thread);
        if (InstructionPointer(thread) == address)
            return;
    }
    throw std::runtime_error("the program did not reach its entry point");
}

} // namespace

// A process created suspended has its program mapped but its loader not yet run: the import address
// table still holds the offsets of the functions' names, and the loader, which runs at the start of
// the process's first thread, would overwrite anything written there. Wine 8 behaves the same. So
// the main thread is parked at the program's entry point on a jump to itself, where the loader has
// finished and the program has not begun, and the entry's own bytes are put back before it goes on.
// (A remote thread on LoadLibraryA would run the loader too, but on a thread other than the main
// one; parking the main thread keeps the program's start-up as it always is.)
void StartProgramPrepared(HANDLE process, HANDLE mainThread, const BeforeProgramRuns& prepare)
{
    const RemoteAddress entry = ProgramImageOf(process).entryPoint;
    const std::uint32_t entryBytes = ReadWord(process, entry);
    WriteBytes(process, entry, JumpToItself, sizeof JumpToItself);
    RunUntil(mainThread, entry);
    WriteBytes(process, entry, &entryBytes, sizeof JumpToItself);
    prepare(process);
    ResumeThread(mainThread);
}
