#include "UpdaterFolder.h"

#include "UpdaterCodePage.h"

#include <windows.h>

typedef LONG(WINAPI* RtlGetVersionCall)(RTL_OSVERSIONINFOW*);

/* RtlGetVersion reports the real version; GetVersionEx reports an older one to programs whose
 * manifest does not name the running system. */
static unsigned UpdaterCodePage(void)
{
    RTL_OSVERSIONINFOW version;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const RtlGetVersionCall getVersion =
        ntdll != NULL ? (RtlGetVersionCall)(void*)GetProcAddress(ntdll, "RtlGetVersion") : NULL;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (getVersion == NULL || getVersion(&version) != 0)
        version.dwMajorVersion = version.dwBuildNumber = 0;
    return KorvelUpdaterCodePage(GetACP(), version.dwMajorVersion, version.dwBuildNumber);
}

/* Every character has its own form in the code page: no best fit, no default character, and in
 * UTF-8 no unpaired surrogate. */
static int ConvertsExactly(const wchar_t* path, unsigned codePage)
{
    BOOL usedDefault = FALSE;
    if (codePage == KORVEL_UTF8_CODE_PAGE)
        return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, NULL, 0, NULL, NULL) > 0;
    return WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, path, -1, NULL, 0, NULL, &usedDefault) > 0 &&
           !usedDefault;
}

static int ShortFormConvertsExactly(const wchar_t* path, unsigned codePage)
{
    const DWORD size = GetShortPathNameW(path, NULL, 0);
    wchar_t* shortForm;
    DWORD length;
    int exact;
    if (size == 0)
        return 0;
    shortForm = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, size * sizeof(wchar_t));
    if (shortForm == NULL)
        return 0;
    length = GetShortPathNameW(path, shortForm, size);
    exact = length > 0 && length < size && ConvertsExactly(shortForm, codePage);
    HeapFree(GetProcessHeap(), 0, shortForm);
    return exact;
}

/* The updater takes its own path only whole within MAX_PATH characters, as the 8-bit calls take
 * paths, and only then looks for its short form. */
int KorvelUpdaterCanNameItsFolder(const wchar_t* updaterPath)
{
    const unsigned codePage = UpdaterCodePage();
    if (wcslen(updaterPath) >= MAX_PATH)
        return 0;
    return ConvertsExactly(updaterPath, codePage) || ShortFormConvertsExactly(updaterPath, codePage);
}
