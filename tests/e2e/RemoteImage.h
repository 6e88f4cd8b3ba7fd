#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Reading and changing the memory of another 32-bit process, and finding its way around the
// program image loaded there. The tests and the updater are both 32-bit, so an address in the other
// process fits a pointer-sized integer here.
using RemoteAddress = std::uintptr_t;
using MachineCode = std::vector<unsigned char>;

std::uint32_t ReadWord(HANDLE process, RemoteAddress address);
// Writes over read-only or executable pages too, leaving their protection as it was.
void WriteBytes(HANDLE process, RemoteAddress address, const void* bytes, std::size_t size);
// Fresh memory that may be written, read and run.
RemoteAddress AllocateCode(HANDLE process, std::size_t size);

struct ProgramImage {
    RemoteAddress base = 0;
    RemoteAddress entryPoint = 0;
    RemoteAddress codeStart = 0; // the code section(s), as the image's header sums them up
    RemoteAddress codeEnd = 0;
};

// The image of the program the process runs; available as soon as the process exists.
ProgramImage ProgramImageOf(HANDLE process);

// The slot of the program's import address table through which it calls `function` of `dll`. It
// holds the function's address once the loader has resolved the program's imports.
RemoteAddress ImportSlot(HANDLE process, const std::string& dll, const std::string& function);
