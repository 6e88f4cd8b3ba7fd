#include "KorvelUpdate.h"
#include "OwnFolder.h"
#include "UpdaterFolder.h"

#include <windows.h>

#include <string.h>

static int IsFile(const wchar_t* path)
{
    const DWORD attributes = path != NULL ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static int IsFileBeside(const wchar_t* name)
{
    wchar_t* path = KorvelPathBeside(name, KORVEL_FOR_FILE_CALLS);
    const int isFile = IsFile(path);
    KorvelFreePath(path);
    return isFile;
}

/* The program's path in double quotes, a blank and the argument; NULL without memory. */
static wchar_t* QuotedCommandLine(const wchar_t* program, const wchar_t* argument)
{
    const size_t programLength = wcslen(program), argumentLength = wcslen(argument);
    wchar_t* line = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (programLength + argumentLength + 4) * sizeof(wchar_t));
    if (line == NULL)
        return NULL;
    line[0] = L'"';
    memcpy(line + 1, program, programLength * sizeof(wchar_t));
    line[programLength + 1] = L'"';
    line[programLength + 2] = L' ';
    memcpy(line + programLength + 3, argument, (argumentLength + 1) * sizeof(wchar_t));
    return line;
}

/* CreateProcessW rather than the shell: it reports a failed start by its result, shows nothing
 * itself, runs exactly the Updater.exe named (no search along the path) and passes no handle, so
 * that the application's hold on its executable ends with the application. The updater is named
 * as the system names this executable, so that it finds its folder the same way. */
static KorvelStatus Start(const wchar_t* updater, const wchar_t* folder, const wchar_t* argument)
{
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    wchar_t* commandLine = QuotedCommandLine(updater, argument);
    BOOL started;
    if (commandLine == NULL)
        return KORVEL_START_FAILED;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    started = CreateProcessW(updater, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process);
    HeapFree(GetProcessHeap(), 0, commandLine);
    if (!started)
        return KORVEL_START_FAILED;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return KORVEL_OK;
}

static KorvelStatus StartUpdaterWith(const wchar_t* argument)
{
    wchar_t* updater;
    wchar_t* folder;
    KorvelStatus status = KORVEL_START_FAILED;
    if (!IsFileBeside(L"Updater.exe"))
        return KORVEL_UPDATER_MISSING;
    updater = KorvelPathBeside(L"Updater.exe", KORVEL_AS_NAMED);
    folder = KorvelOwnFolder();
    if (updater != NULL && folder != NULL)
        status = KorvelUpdaterCanNameItsFolder(updater) ? Start(updater, folder, argument)
                                                        : KORVEL_FOLDER_NOT_SUPPORTED;
    KorvelFreePath(updater);
    KorvelFreePath(folder);
    return status;
}

/* "/runaw" rather than no argument: should Korvel8.Exe.new vanish before the updater looks, it
 * still starts the application again instead of leaving the user with none. */
KorvelStatus KorvelStartUpdater(int startApplicationAfterwards)
{
    if (!KorvelUpdatePending())
        return KORVEL_NOTHING_PENDING;
    return StartUpdaterWith(startApplicationAfterwards ? L"/runaw" : L"/norun");
}

KorvelStatus KorvelRestartApplication(void)
{
    return StartUpdaterWith(L"/runaw");
}

int KorvelUpdatePending(void)
{
    return IsFileBeside(L"Korvel8.Exe.new");
}
