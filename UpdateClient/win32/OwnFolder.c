#include "OwnFolder.h"

#include <windows.h>

#include <string.h>

int KorvelOwnPath(char path[KORVEL_PATH_SIZE])
{
    const DWORD length = GetModuleFileNameA(NULL, path, KORVEL_PATH_SIZE);
    return length > 0 && length < KORVEL_PATH_SIZE;
}

/* Length of the folder part of a path, up to and including its last "\" or ":". The trail byte of
 * a double-byte character is never taken for a delimiter. */
static size_t FolderPartLength(const char* path)
{
    size_t length = 0, i;
    for (i = 0; path[i] != '\0'; ++i) {
        if (IsDBCSLeadByte((BYTE)path[i]) && path[i + 1] != '\0')
            ++i;
        else if (path[i] == '\\' || path[i] == ':')
            length = i + 1;
    }
    return length;
}

int KorvelPathBeside(const char* name, char path[KORVEL_PATH_SIZE])
{
    size_t folder;
    if (!KorvelOwnPath(path))
        return 0;
    folder = FolderPartLength(path);
    if (folder == 0 || folder + strlen(name) >= KORVEL_PATH_SIZE)
        return 0;
    memcpy(path + folder, name, strlen(name) + 1);
    return 1;
}

int KorvelOwnFolder(char path[KORVEL_PATH_SIZE])
{
    size_t folder;
    if (!KorvelOwnPath(path))
        return 0;
    folder = FolderPartLength(path);
    if (folder == 0)
        return 0;
    /* "C:\" stays a root; "C:\Apps\" loses its backslash. */
    if (folder > 1 && path[folder - 1] == '\\' && path[folder - 2] != ':')
        --folder;
    path[folder] = '\0';
    return 1;
}
