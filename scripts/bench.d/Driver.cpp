// Starts Updater.exe from a prepared folder and measures it. Prints one line of numbers.
//   driver start FOLDER [ARGS]  milliseconds from the updater's start to the application's start,
//                               as the stand-in Korvel8.Exe recorded it in FOLDER\started
//   driver hold FOLDER [ARGS]   keeps FOLDER\Korvel8.Exe open as a running application would and
//                               prints the updater's CPU milliseconds, peak working set in KB and
//                               wall-clock milliseconds
// The updater is started with WINEDEBUG from the driver's BENCH_UPDATER_WINEDEBUG, if set, so that
// Wine traces its calls alone.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "driver: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

double Milliseconds(LONGLONG from, LONGLONG to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to - from) / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The driver's environment block with WINEDEBUG replaced for the updater.
std::string UpdaterEnvironment()
{
    std::string block;
    const char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (_strnicmp(entry, "WINEDEBUG=", 10) != 0)
            block.append(entry).push_back('\0');
    }
    if (const char* trace = std::getenv("BENCH_UPDATER_WINEDEBUG"))
        block.append("WINEDEBUG=").append(trace).push_back('\0');
    block.push_back('\0');
    return block;
}

PROCESS_INFORMATION StartUpdater(const std::string& folder, int argc, char** argv)
{
    const std::string exe = folder + "\\Updater.exe";
    std::string commandLine = "\"" + exe + "\"";
    for (int i = 0; i < argc; ++i)
        commandLine += std::string(" ") + argv[i];
    std::string environment = UpdaterEnvironment();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &environment[0], folder.c_str(),
                        &startup, &process))
        Fail("cannot start " + exe);
    CloseHandle(process.hThread);
    return process;
}

void WaitForExit(HANDLE process)
{
    if (WaitForSingleObject(process, 120000) != WAIT_OBJECT_0)
        Fail("the updater is still running after 120 s");
}

long long ReadStartCounter(const std::string& path)
{
    for (int waited = 0; waited < 10000; waited += 10, Sleep(10)) {
        if (std::FILE* file = std::fopen(path.c_str(), "r")) {
            long long counter = 0;
            const bool read = std::fscanf(file, "%lld", &counter) == 1;
            std::fclose(file);
            if (read)
                return counter;
        }
    }
    Fail("the application did not start within 10 s of the updater's end");
}

int MeasureStart(const std::string& folder, int argc, char** argv)
{
    const LONGLONG start = Now();
    const PROCESS_INFORMATION updater = StartUpdater(folder, argc, argv);
    WaitForExit(updater.hProcess);
    CloseHandle(updater.hProcess);
    std::printf("%.1f\n", Milliseconds(start, ReadStartCounter(folder + "\\started")));
    return 0;
}

double CpuMilliseconds(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return -1;
    const auto ticks = [](const FILETIME& time) {
        return static_cast<double>(static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10000.0;
}

int MeasureHeldFile(const std::string& folder, int argc, char** argv)
{
    const std::string application = folder + "\\Korvel8.Exe";
    const HANDLE held =
        CreateFileA(application.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        Fail("cannot open " + application);
    const LONGLONG start = Now();
    const PROCESS_INFORMATION updater = StartUpdater(folder, argc, argv);
    SIZE_T peakWorkingSet = 0;
    double cpu = 0;
    // The counters of a process can only be read while it runs.
    while (WaitForSingleObject(updater.hProcess, 50) == WAIT_TIMEOUT) {
        PROCESS_MEMORY_COUNTERS memory{};
        if (GetProcessMemoryInfo(updater.hProcess, &memory, sizeof memory))
            peakWorkingSet = std::max(peakWorkingSet, memory.PeakWorkingSetSize);
        cpu = std::max(cpu, CpuMilliseconds(updater.hProcess));
    }
    const LONGLONG end = Now();
    cpu = std::max(cpu, CpuMilliseconds(updater.hProcess));
    CloseHandle(updater.hProcess);
    CloseHandle(held);
    std::printf("%.1f %llu %.1f\n", cpu, static_cast<unsigned long long>(peakWorkingSet / 1024), Milliseconds(start, end));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        Fail("usage: driver start|hold FOLDER [ARGS]");
    const std::string mode = argv[1];
    if (mode == "start")
        return MeasureStart(argv[2], argc - 3, argv + 3);
    if (mode == "hold")
        return MeasureHeldFile(argv[2], argc - 3, argv + 3);
    Fail("unknown mode " + mode);
}
