/* The demo application, built on the update library in two versions. It stands in for Korvel8.Exe
 * in the end-to-end tests of the library and in scripts/demo. Each start and end is recorded in
 * "companion.log" beside it, one line of tab-separated fields: version, "started" or "exiting",
 * monotonic milliseconds, current directory, arguments (as the updater's tests read them).
 * Its exit status is the KorvelStatus of its last call to the library. "-" stands for a null
 * path or checksum.
 *   /update FILE SHA256 [/norun]  holds its executable, delivers FILE and, when that succeeded,
 *                                 starts the updater and exits; records "delivered" and
 *                                 "updater started", or the text of the status that stopped it
 *   /deliver FILE SHA256          holds its executable and delivers FILE
 *   /start                        starts the updater (which then starts the application again)
 *   /restart                      holds its executable and asks the updater to restart it
 *   /pending                      exits with KorvelUpdatePending()
 *   /hold MS                      holds its executable (asking twice) for MS milliseconds
 *   none                          records its start and exits
 * Other arguments end it with status 99. */
#include <KorvelUpdate.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* ArgumentsAfterProgram(void)
{
    const char* line = GetCommandLineA();
    if (*line == '"') {
        line = strchr(line + 1, '"');
        line = line ? line + 1 : "";
    } else {
        while (*line && *line != ' ' && *line != '\t')
            ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

static long long MonotonicMs(void)
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000 / frequency.QuadPart;
}

static void Record(const char* event)
{
    char path[MAX_PATH], directory[MAX_PATH], line[3 * MAX_PATH];
    char* name;
    DWORD written = 0;
    HANDLE log;
    GetModuleFileNameA(NULL, path, sizeof path);
    name = strrchr(path, '\\');
    strcpy(name ? name + 1 : path, "companion.log");
    GetCurrentDirectoryA(sizeof directory, directory);
    snprintf(line, sizeof line, "%d\t%s\t%lld\t%s\t%s\r\n", DEMO_VERSION, event, MonotonicMs(), directory,
             ArgumentsAfterProgram());
    log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, NULL);
    WriteFile(log, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(log);
}

static const char* NullFor(const char* argument)
{
    return strcmp(argument, "-") == 0 ? NULL : argument;
}

static int Is(int count, int wanted, const char* command)
{
    return __argc >= wanted && __argc <= count && strcmp(__argv[1], command) == 0;
}

/* Each step is recorded as an event of its own, so that a reader of the log can follow them. */
static KorvelStatus Update(const char* file, const char* sha256, int startAfterwards)
{
    KorvelStatus status = KorvelHoldOwnExecutable();
    if (status == KORVEL_OK)
        status = KorvelDeliverUpdate(file, sha256);
    Record(status == KORVEL_OK ? "delivered" : KorvelStatusText(status));
    if (status != KORVEL_OK)
        return status;
    status = KorvelStartUpdater(startAfterwards);
    Record(status == KORVEL_OK ? "updater started" : KorvelStatusText(status));
    return status;
}

static int Run(void)
{
    if (Is(5, 4, "/update"))
        return Update(NullFor(__argv[2]), NullFor(__argv[3]), !(__argc == 5 && strcmp(__argv[4], "/norun") == 0));
    if (Is(4, 4, "/deliver")) {
        const KorvelStatus status = KorvelHoldOwnExecutable();
        return status == KORVEL_OK ? KorvelDeliverUpdate(NullFor(__argv[2]), NullFor(__argv[3])) : status;
    }
    if (Is(2, 2, "/start"))
        return KorvelStartUpdater(1);
    if (Is(2, 2, "/restart")) {
        const KorvelStatus status = KorvelHoldOwnExecutable();
        return status == KORVEL_OK ? KorvelRestartApplication() : status;
    }
    if (Is(2, 2, "/pending"))
        return KorvelUpdatePending();
    if (Is(3, 3, "/hold")) {
        const KorvelStatus status = KorvelHoldOwnExecutable();
        if (status != KORVEL_OK || KorvelHoldOwnExecutable() != KORVEL_OK)
            return status;
        Record("holding");
        Sleep(strtoul(__argv[2], NULL, 10));
        return KORVEL_OK;
    }
    return __argc == 1 ? KORVEL_OK : 99;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    int status;
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    Record("started");
    status = Run();
    Record("exiting");
    return status;
}
