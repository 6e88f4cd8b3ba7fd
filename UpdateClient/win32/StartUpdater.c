#include "KorvelUpdate.h"
#include "OwnFolder.h"

#include <windows.h>

#include <string.h>

static int IsFile(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/* The program's path in double quotes, then a blank and the argument when there is one. */
static void QuotedCommandLine(const char* program, const char* argument, char* line)
{
    const size_t length = strlen(program);
    line[0] = '"';
    memcpy(line + 1, program, length);
    line[length + 1] = '"';
    line[length + 2] = *argument ? ' ' : '\0';
    memcpy(line + length + 3, argument, strlen(argument) + 1);
}

/* CreateProcessA rather than the shell: it reports a failed start by its result, shows nothing
 * itself, runs exactly the Updater.exe named (no search along the path) and passes no handle, so
 * that the application's hold on its executable ends with the application. */
static KorvelStatus StartUpdaterWith(const char* argument)
{
    char updater[KORVEL_PATH_SIZE], folder[KORVEL_PATH_SIZE], commandLine[KORVEL_PATH_SIZE + 16];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    if (!KorvelPathBeside("Updater.exe", updater) || !IsFile(updater))
        return KORVEL_UPDATER_MISSING;
    if (!KorvelOwnFolder(folder))
        return KORVEL_START_FAILED;
    QuotedCommandLine(updater, argument, commandLine);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(updater, commandLine, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process))
        return KORVEL_START_FAILED;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return KORVEL_OK;
}

KorvelStatus KorvelStartUpdater(int startApplicationAfterwards)
{
    return StartUpdaterWith(startApplicationAfterwards ? "" : "/norun");
}

KorvelStatus KorvelRestartApplication(void)
{
    return StartUpdaterWith("/runaw");
}

int KorvelUpdatePending(void)
{
    char path[KORVEL_PATH_SIZE];
    return KorvelPathBeside("Korvel8.Exe.new", path) && IsFile(path);
}
