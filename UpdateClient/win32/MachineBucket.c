#include "MachineBucket.h"

#include "Rollout.h"
#include "crypto/FeedVerify.h"

#include <windows.h>

#define GUID_TEXT_SIZE 64

/* The identity Windows gives each installation. A 32-bit program reads it from the 64-bit view of
 * the registry, the only one that holds it on 64-bit Windows. */
static int ReadMachineGuid(char guid[GUID_TEXT_SIZE])
{
    HKEY key;
    DWORD type = 0, size = GUID_TEXT_SIZE - 1;
    LONG result;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return 0;
    result = RegQueryValueExA(key, "MachineGuid", NULL, &type, (BYTE*)guid, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || size == 0)
        return 0;
    guid[size] = '\0';
    return guid[0] != '\0';
}

unsigned KorvelMachineBucket(const char* version)
{
    char guid[GUID_TEXT_SIZE], seed[GUID_TEXT_SIZE + 32];
    unsigned char digest[32];
    size_t length;
    if (!ReadMachineGuid(guid))
        return KORVEL_ROLLOUT_LAST_BUCKET;
    length = KorvelRolloutSeed(guid, version, seed, sizeof seed);
    if (length == 0 || !KorvelSha256(seed, length, digest))
        return KORVEL_ROLLOUT_LAST_BUCKET;
    return KorvelRolloutBucket(digest);
}

long long KorvelUnixNow(void)
{
    /* 100-nanosecond intervals since 1601; 1970 is 11644473600 s later. */
    FILETIME now;
    ULARGE_INTEGER ticks;
    GetSystemTimeAsFileTime(&now);
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return (long long)(ticks.QuadPart / 10000000u) - 11644473600LL;
}
