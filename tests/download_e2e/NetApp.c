/* The application of the download tests, built in two versions with version resources (8.0.0.1
 * and 8.1.0.0), and once without one. It records each step in "netapp.log" beside it, one tab-separated line each:
 * its version, the event and its details. Its exit status is the KorvelStatus of its last call.
 *   /check FEED-URL PUBLIC-KEY [/asked]      checks the "stable" channel; records
 *                                            "check STATUS AVAILABLE VERSION FILE-URL"
 *   /download FEED-URL PUBLIC-KEY [/cancel-at BYTES] [/sleep-per-call MS]
 *                                            checks as the user asked, downloads what is offered;
 *                                            records "progress RECEIVED TOTAL THREAD TICKS" for each
 *                                            call and "download STATUS CALLS TICKS"
 *   /update FEED-URL PUBLIC-KEY              holds its executable, checks, downloads, starts the
 *                                            updater and exits; records each step
 *   /trust CERTIFICATE.der                   adds the certificate to the user's trusted roots (the
 *                                            tests' throwaway authority, in the tests' own prefix)
 *   none                                     records "started" and exits */
#include <KorvelUpdate.h>

#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Record(const char* format, ...)
{
    char path[MAX_PATH], line[4096];
    char* name;
    int length;
    DWORD written = 0;
    HANDLE log;
    va_list arguments;
    GetModuleFileNameA(NULL, path, sizeof path);
    name = strrchr(path, '\\');
    strcpy(name ? name + 1 : path, "netapp.log");
    length = snprintf(line, sizeof line, "%s\t", NETAPP_VERSION);
    va_start(arguments, format);
    length += vsnprintf(line + length, sizeof line - (size_t)length - 2, format, arguments);
    va_end(arguments);
    strcpy(line + length, "\r\n");
    log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, NULL);
    WriteFile(log, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(log);
}

typedef struct Progress {
    unsigned long long cancelAt; /* 0: never */
    DWORD sleepPerCall;
    unsigned calls;
} Progress;

static int OnProgress(unsigned long long received, unsigned long long total, void* context)
{
    Progress* progress = (Progress*)context;
    ++progress->calls;
    Record("progress\t%llu\t%llu\t%lu\t%lu", received, total, GetCurrentThreadId(), GetTickCount());
    if (progress->sleepPerCall != 0)
        Sleep(progress->sleepPerCall);
    return progress->cancelAt != 0 && received >= progress->cancelAt;
}

static KorvelStatus Check(const char* url, const char* key, int asked, KorvelRelease* release, int* available)
{
    const char* keys[1];
    KorvelFeed feed;
    KorvelStatus status;
    keys[0] = key;
    feed.url = url;
    feed.channel = "stable";
    feed.publicKeys = keys;
    feed.publicKeyCount = 1;
    feed.userAsked = asked;
    memset(release, 0, sizeof *release);
    status = KorvelCheckForUpdate(&feed, release, available);
    Record("check\t%d\t%d\t%s\t%s", (int)status, *available, release->version, release->fileUrl);
    return status;
}

static KorvelStatus Download(const KorvelRelease* release, Progress* progress)
{
    KorvelStatus status;
    Record("calling thread\t%lu", GetCurrentThreadId());
    status = KorvelDownloadUpdate(release, OnProgress, progress);
    Record("download\t%d\t%u\t%lu", (int)status, progress->calls, GetTickCount());
    return status;
}

static KorvelStatus CheckAndDownload(int argc, char** argv)
{
    KorvelRelease release;
    Progress progress;
    int available = 0, i;
    KorvelStatus status;
    memset(&progress, 0, sizeof progress);
    for (i = 4; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "/cancel-at") == 0)
            progress.cancelAt = _strtoui64(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "/sleep-per-call") == 0)
            progress.sleepPerCall = (DWORD)atoi(argv[i + 1]);
    }
    status = Check(argv[2], argv[3], 1, &release, &available);
    if (status != KORVEL_OK || !available)
        return status;
    return Download(&release, &progress);
}

static KorvelStatus Update(const char* url, const char* key)
{
    KorvelRelease release;
    Progress progress;
    int available = 0;
    KorvelStatus status = KorvelHoldOwnExecutable();
    memset(&progress, 0, sizeof progress);
    if (status == KORVEL_OK)
        status = Check(url, key, 0, &release, &available);
    if (status != KORVEL_OK || !available)
        return status;
    status = Download(&release, &progress);
    if (status != KORVEL_OK)
        return status;
    status = KorvelStartUpdater(1);
    Record("updater started\t%d", (int)status);
    return status;
}

/* Not part of an update: the test's certificate authority, trusted by this Wine prefix's user. */
static int Trust(const char* path)
{
    static BYTE der[16384];
    DWORD size = 0;
    HCERTSTORE store;
    BOOL added;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, der, sizeof der, &size, NULL))
        return 1;
    CloseHandle(file);
    store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == NULL)
        return 1;
    added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, size, CERT_STORE_ADD_REPLACE_EXISTING,
                                             NULL);
    CertCloseStore(store, 0);
    Record("trusted\t%d", added ? 1 : 0);
    return added ? 0 : 1;
}

int main(int argc, char** argv)
{
    KorvelStatus status = KORVEL_OK;
    if (argc >= 4 && strcmp(argv[1], "/check") == 0) {
        KorvelRelease release;
        int available = 0;
        status = Check(argv[2], argv[3], argc >= 5 && strcmp(argv[4], "/asked") == 0, &release, &available);
    } else if (argc >= 4 && strcmp(argv[1], "/download") == 0) {
        status = CheckAndDownload(argc, argv);
    } else if (argc == 4 && strcmp(argv[1], "/update") == 0) {
        status = Update(argv[2], argv[3]);
    } else if (argc == 3 && strcmp(argv[1], "/trust") == 0) {
        return Trust(argv[2]);
    } else if (argc == 1) {
        Record("started");
    } else {
        return 99;
    }
    Record("exiting\t%d", (int)status);
    return (int)status;
}
