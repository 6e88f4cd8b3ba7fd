/* The demo application, built on the update library in two versions. It stands in for Korvel8.Exe
 * in the end-to-end tests of the library and in scripts/demo. Each start and end is recorded in
 * "companion.log" beside it, one line of tab-separated fields: version, "started" or "exiting",
 * monotonic milliseconds, current directory, arguments (as the updater's tests read them; in UTF-8).
 * Its exit status is the KorvelStatus of its last call to the library. "-" stands for a null
 * path or checksum.
 *   /update FILE SHA256 [/norun]  holds its executable, delivers FILE (KorvelDeliverUpdateW) and,
 *                                 when that succeeded, starts the updater and exits; records
 *                                 "delivered" and "updater started", or the text of the status
 *                                 that stopped it
 *   /deliver FILE SHA256          holds its executable and delivers FILE by its 8-bit path
 *                                 (KorvelDeliverUpdate)
 *   /deliverw FILE SHA256         the same by its wide path (KorvelDeliverUpdateW)
 *   /start [0]                    starts the updater (which then starts the application again;
 *                                 with 0 it tells the user the update is complete)
 *   /startremoving MS             holds its executable, starts the updater, removes Korvel8.Exe.new
 *                                 at once (as another program might before the updater looks) and
 *                                 exits after MS milliseconds
 *   /restart                      holds its executable and asks the updater to restart it
 *   /pending                      exits with KorvelUpdatePending()
 *   /hold MS                      holds its executable (asking twice) for MS milliseconds
 *   none                          records its start and exits
 * Other arguments end it with status 99. */
#include <KorvelUpdate.h>

#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define LONG_TEXT 4096

static int argumentCount;
static wchar_t** arguments;

static const wchar_t* ArgumentsAfterProgram(void)
{
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        line = wcschr(line + 1, L'"');
        line = line ? line + 1 : L"";
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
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

static void AppendUtf8(char* line, size_t size, const wchar_t* text)
{
    const size_t used = strlen(line);
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, line + used, (int)(size - used), NULL, NULL) == 0)
        line[used] = '\0';
}

/* A path beside the executable, whatever the folder's name. */
static void PathBeside(const wchar_t* name, wchar_t path[LONG_TEXT])
{
    wchar_t* last;
    GetModuleFileNameW(NULL, path, LONG_TEXT);
    last = wcsrchr(path, L'\\');
    wcscpy(last ? last + 1 : path, name);
}

static void Record(const char* event)
{
    wchar_t path[LONG_TEXT], directory[LONG_TEXT];
    static char line[4 * LONG_TEXT];
    DWORD written = 0;
    HANDLE log;
    PathBeside(L"companion.log", path);
    GetCurrentDirectoryW(LONG_TEXT, directory);
    snprintf(line, sizeof line, "%d\t%s\t%lld\t", DEMO_VERSION, event, MonotonicMs());
    AppendUtf8(line, sizeof line, directory);
    strcat(line, "\t");
    AppendUtf8(line, sizeof line - 2, ArgumentsAfterProgram());
    strcat(line, "\r\n");
    log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, NULL);
    WriteFile(log, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(log);
}

static const char* NullFor(const char* argument)
{
    return strcmp(argument, "-") == 0 ? NULL : argument;
}

static const wchar_t* WideNullFor(const wchar_t* argument)
{
    return wcscmp(argument, L"-") == 0 ? NULL : argument;
}

static int Is(int count, int wanted, const char* command)
{
    return __argc >= wanted && __argc <= count && strcmp(__argv[1], command) == 0;
}

/* Each step is recorded as an event of its own, so that a reader of the log can follow them. */
static KorvelStatus Update(const wchar_t* file, const char* sha256, int startAfterwards)
{
    KorvelStatus status = KorvelHoldOwnExecutable();
    if (status == KORVEL_OK)
        status = KorvelDeliverUpdateW(file, sha256);
    Record(status == KORVEL_OK ? "delivered" : KorvelStatusText(status));
    if (status != KORVEL_OK)
        return status;
    status = KorvelStartUpdater(startAfterwards);
    Record(status == KORVEL_OK ? "updater started" : KorvelStatusText(status));
    return status;
}

static KorvelStatus StartRemoving(DWORD exitAfterMs)
{
    wchar_t path[LONG_TEXT];
    KorvelStatus status = KorvelHoldOwnExecutable();
    if (status == KORVEL_OK)
        status = KorvelStartUpdater(1);
    if (status != KORVEL_OK)
        return status;
    PathBeside(L"Korvel8.Exe.new", path);
    Record(DeleteFileW(path) ? "updater started, new file removed" : "updater started, new file NOT removed");
    Sleep(exitAfterMs);
    return KORVEL_OK;
}

static int Run(void)
{
    if (Is(5, 4, "/update"))
        return Update(WideNullFor(arguments[2]), NullFor(__argv[3]),
                      !(__argc == 5 && strcmp(__argv[4], "/norun") == 0));
    if (Is(4, 4, "/deliver") || Is(4, 4, "/deliverw")) {
        const KorvelStatus status = KorvelHoldOwnExecutable();
        if (status != KORVEL_OK)
            return status;
        return strcmp(__argv[1], "/deliver") == 0 ? KorvelDeliverUpdate(NullFor(__argv[2]), NullFor(__argv[3]))
                                                  : KorvelDeliverUpdateW(WideNullFor(arguments[2]), NullFor(__argv[3]));
    }
    if (Is(3, 2, "/start"))
        return KorvelStartUpdater(!(__argc == 3 && strcmp(__argv[2], "0") == 0));
    if (Is(3, 3, "/startremoving"))
        return StartRemoving(strtoul(__argv[2], NULL, 10));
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
    /* The same words as __argv, but whole where the 8-bit code page cannot hold them. */
    arguments = CommandLineToArgvW(GetCommandLineW(), &argumentCount);
    status = arguments != NULL && argumentCount == __argc ? Run() : 99;
    Record("exiting");
    return status;
}
