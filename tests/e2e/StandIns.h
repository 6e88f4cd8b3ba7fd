#pragma once

#include "RemoteImage.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Stand-ins for functions a program imports, put into its import address table while it is held
// before its first instruction (see ProgramStart.h). Test machinery only: nothing of it is ever
// part of the updater.

// Every call of `function` fails at once with `status` and changes nothing. The stand-in takes its
// arguments off the stack as the real function (stdcall) does: `argumentBytes` of them.
void ReplaceWithFailure(HANDLE process, const std::string& dll, const std::string& function, std::uint32_t status,
                        std::uint16_t argumentBytes);

// Records the owner window and the type of each message box the program asks user32 for, then
// passes the call on unchanged. What the box shows is read off its window; this is what was asked.
class MessageBoxRecorder {
public:
    struct Call {
        std::uint32_t owner = 0; // of the last box
        std::uint32_t type = 0;  // of the last box: MB_ flags
        std::uint32_t count = 0; // boxes asked for so far
    };

    explicit MessageBoxRecorder(HANDLE process);
    Call Last() const;

private:
    HANDLE process_;
    RemoteAddress record_;
};
