#include "KorvelUpdate.h"
#include "OwnFolder.h"

#include <windows.h>

/* Kept open until the process ends; the system closes it then. */
static HANDLE volatile heldExecutable = NULL;

KorvelStatus KorvelHoldOwnExecutable(void)
{
    wchar_t* path;
    HANDLE file;
    if (heldExecutable != NULL)
        return KORVEL_OK;
    path = KorvelOwnPath(KORVEL_FOR_FILE_CALLS);
    if (path == NULL)
        return KORVEL_NOT_FOUND;
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    KorvelFreePath(path);
    if (file == INVALID_HANDLE_VALUE)
        return KORVEL_NOT_FOUND;
    /* Two threads calling at once: the first handle stays, the second is closed. */
    if (InterlockedCompareExchangePointer((PVOID volatile*)&heldExecutable, file, NULL) != NULL)
        CloseHandle(file);
    return KORVEL_OK;
}
