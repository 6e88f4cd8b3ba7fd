#include "DeliveryLock.h"

#include "OwnFolder.h"

#include <stdint.h>
#include <string.h>

#define LOCK_NAME_SIZE 64

/* A delivery copies and checks the whole file: even a large one is done well within this. */
#define LOCK_WAIT_MS 60000

/* FNV-1a, 64 bits, over the UTF-16 units of the text. */
static uint64_t Fnv1a(const wchar_t* text)
{
    uint64_t hash = 14695981039346656037ull;
    for (; *text != L'\0'; ++text) {
        hash ^= (uint16_t)*text;
        hash *= 1099511628211ull;
    }
    return hash;
}

/* "Local\Korvel8.Exe.new delivery " and 16 hexadecimal digits of the folder's upper-cased path:
 * the file system does not tell case apart, so neither does the name. */
static int LockName(wchar_t name[LOCK_NAME_SIZE])
{
    static const wchar_t start[] = L"Local\\Korvel8.Exe.new delivery ";
    static const wchar_t digits[] = L"0123456789abcdef";
    wchar_t* folder = KorvelOwnFolder();
    const size_t startLength = sizeof start / sizeof start[0] - 1;
    uint64_t hash;
    int i, length;
    if (folder == NULL)
        return 0;
    length = (int)wcslen(folder);
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, folder, length, folder, length);
    hash = Fnv1a(folder);
    KorvelFreePath(folder);
    memcpy(name, start, startLength * sizeof(wchar_t));
    for (i = 0; i < 16; ++i)
        name[startLength + (size_t)i] = digits[(hash >> (60 - 4 * i)) & 0xf];
    name[startLength + 16] = L'\0';
    return 1;
}

HANDLE KorvelLockDeliveries(void)
{
    wchar_t name[LOCK_NAME_SIZE];
    HANDLE lock;
    DWORD waited;
    if (!LockName(name))
        return NULL;
    lock = CreateMutexW(NULL, FALSE, name);
    if (lock == NULL)
        return NULL;
    waited = WaitForSingleObject(lock, LOCK_WAIT_MS);
    /* Abandoned: a delivery ended with its process; what it left behind is cleared as stale. */
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return lock;
    CloseHandle(lock);
    return NULL;
}

void KorvelUnlockDeliveries(HANDLE lock)
{
    ReleaseMutex(lock);
    CloseHandle(lock);
}
