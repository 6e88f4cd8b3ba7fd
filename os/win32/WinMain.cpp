#include "Updater/Updater.h"
#include "Win32Os.h"

#include <windows.h>

namespace {

// Loads DLLs only from System32 from now on, so that a DLL planted in the updater's folder is never
// loaded on behalf of the shell or registry calls. Windows 7 without KB2533623 lacks the call and
// keeps its usual search order.
void RestrictDllSearchToSystem32()
{
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (found == nullptr)
        return;
    // Through the generic function pointer type, which may be cast to any other without a warning.
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(found));
    setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace

// A windowless program: it talks to the user only through message boxes.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RestrictDllSearchToSystem32();
    Win32Os os;
    return RunUpdaterProcess(os);
}
