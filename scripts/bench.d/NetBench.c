/* Measures the update library's network calls beside bare WinHTTP and plain file calls, one
 * measure per run, printed on standard output:
 *   check FEED-URL PUBLIC-KEY RUNS   milliseconds of each KorvelCheckForUpdate (as the user asked)
 *   get URL RUNS                     milliseconds of each bare WinHTTP GET of the whole URL
 *   download FEED-URL PUBLIC-KEY     milliseconds of KorvelDownloadUpdate of what the feed offers,
 *                                    then the process's peak working set in KB
 *   loop URL FILE                    milliseconds of a bare WinHTTP read loop of URL into FILE
 *   deliver FILE SHA256              milliseconds of KorvelDeliverUpdate
 *   copy FILE TARGET                 milliseconds of CopyFile and a flush of the copy
 *   hash FILE                        milliseconds of reading FILE and its SHA-256 by the system's
 *                                    BCrypt, as the download's check does */
#include <KorvelUpdate.h>

#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>
#include <winhttp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double NowMs(void)
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

static int Check(const char* url, const char* key, KorvelRelease* release)
{
    const char* keys[1];
    KorvelFeed feed;
    int available = 0;
    keys[0] = key;
    feed.url = url;
    feed.channel = "stable";
    feed.publicKeys = keys;
    feed.publicKeyCount = 1;
    feed.userAsked = 1;
    return KorvelCheckForUpdate(&feed, release, &available) == KORVEL_OK && available;
}

/* The whole body of url through WinHTTP as an application without the library would read it,
 * written to file when it is not NULL. */
static int BareGet(const char* url, HANDLE file)
{
    static unsigned char piece[65536];
    wchar_t wide[2048], host[256];
    URL_COMPONENTS parts;
    HINTERNET session, connection, request;
    DWORD got = 0, written = 0;
    int ok = 0;
    MultiByteToWideChar(CP_ACP, 0, url, -1, wide, 2048);
    memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.dwUrlPathLength = (DWORD)-1;
    if (!WinHttpCrackUrl(wide, 0, 0, &parts))
        return 0;
    session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, NULL, NULL, 0);
    connection = WinHttpConnect(session, host, parts.nPort, 0);
    request = WinHttpOpenRequest(connection, L"GET", parts.lpszUrlPath, NULL, NULL, NULL, 0);
    if (request != NULL && WinHttpSendRequest(request, NULL, 0, NULL, 0, 0, 0) &&
        WinHttpReceiveResponse(request, NULL)) {
        while ((ok = WinHttpReadData(request, piece, sizeof piece, &got)) && got != 0) {
            if (file != NULL)
                WriteFile(file, piece, got, &written, NULL);
        }
    }
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return ok;
}

static int HashFile(const char* path)
{
    static unsigned char piece[65536];
    unsigned char digest[32];
    BCRYPT_ALG_HANDLE algorithm = NULL;
    BCRYPT_HASH_HANDLE hash = NULL;
    DWORD got = 0;
    int ok;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    ok = file != INVALID_HANDLE_VALUE && BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0) == 0 &&
         BCryptCreateHash(algorithm, &hash, NULL, 0, NULL, 0, 0) == 0;
    while (ok && (ok = ReadFile(file, piece, sizeof piece, &got, NULL)) && got != 0)
        ok = BCryptHashData(hash, piece, got, 0) == 0;
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash != NULL)
        BCryptDestroyHash(hash);
    if (algorithm != NULL)
        BCryptCloseAlgorithmProvider(algorithm, 0);
    CloseHandle(file);
    return ok;
}

static int Runs(int argc, char** argv, int index)
{
    return argc > index ? atoi(argv[index]) : 1;
}

int main(int argc, char** argv)
{
    KorvelRelease release;
    double start;
    int i;
    if (argc >= 5 && strcmp(argv[1], "check") == 0) {
        for (i = 0; i < Runs(argc, argv, 4); ++i) {
            start = NowMs();
            if (!Check(argv[2], argv[3], &release))
                return 1;
            printf("%.2f\n", NowMs() - start);
        }
    } else if (argc >= 4 && strcmp(argv[1], "get") == 0) {
        for (i = 0; i < Runs(argc, argv, 3); ++i) {
            start = NowMs();
            if (!BareGet(argv[2], NULL))
                return 1;
            printf("%.2f\n", NowMs() - start);
        }
    } else if (argc == 4 && strcmp(argv[1], "download") == 0) {
        PROCESS_MEMORY_COUNTERS memory;
        if (!Check(argv[2], argv[3], &release))
            return 1;
        start = NowMs();
        if (KorvelDownloadUpdate(&release, NULL, NULL) != KORVEL_OK)
            return 1;
        printf("%.2f\n", NowMs() - start);
        GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
        printf("%lu\n", (unsigned long)(memory.PeakWorkingSetSize / 1024));
    } else if (argc == 4 && strcmp(argv[1], "loop") == 0) {
        HANDLE file = CreateFileA(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        start = NowMs();
        if (!BareGet(argv[2], file))
            return 1;
        printf("%.2f\n", NowMs() - start);
        CloseHandle(file);
    } else if (argc == 4 && strcmp(argv[1], "deliver") == 0) {
        start = NowMs();
        if (KorvelDeliverUpdate(argv[2], argv[3]) != KORVEL_OK)
            return 1;
        printf("%.2f\n", NowMs() - start);
    } else if (argc == 4 && strcmp(argv[1], "copy") == 0) {
        HANDLE copy;
        start = NowMs();
        if (!CopyFileA(argv[2], argv[3], FALSE))
            return 1;
        copy = CreateFileA(argv[3], GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        FlushFileBuffers(copy);
        CloseHandle(copy);
        printf("%.2f\n", NowMs() - start);
    } else if (argc == 3 && strcmp(argv[1], "hash") == 0) {
        start = NowMs();
        if (!HashFile(argv[2]))
            return 1;
        printf("%.2f\n", NowMs() - start);
    } else {
        return 2;
    }
    return 0;
}
