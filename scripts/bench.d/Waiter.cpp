// Stands in for Updater.exe in the benchmark's paired runs: waits 1,500 ms, as the updater's settle
// pause does, starts Korvel8.Exe from its own folder and ends. What the real updater takes beyond
// this program is the updater's own cost.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    std::string folder(path);
    folder.erase(folder.rfind('\\'));
    Sleep(1500);
    const std::string application = folder + "\\Korvel8.Exe";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(application.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
