// Stand-in for the application, Korvel8.Exe: records when it started, then ends.
// It writes the performance counter at its start to the file "started" in its own folder.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    folder.erase(folder.find_last_of('\\') + 1);
    std::FILE* file = std::fopen((folder + "started").c_str(), "w");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%lld\n", static_cast<long long>(now.QuadPart));
    std::fclose(file);
    return 0;
}
