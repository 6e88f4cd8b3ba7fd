/* The code page in which Updater.exe names its folder. */
#ifndef KORVEL_UPDATER_CODE_PAGE_H
#define KORVEL_UPDATER_CODE_PAGE_H

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_UTF8_CODE_PAGE 65001u

/* Updater.exe declares UTF-8 as its code page in its manifest. Windows honours that declaration from
 * Windows 10 version 1903 (build 18362) on; earlier systems give it the system's ANSI code page,
 * unless that is UTF-8 already. The version is the one the system reports without compatibility
 * shims (RtlGetVersion). */
unsigned KorvelUpdaterCodePage(unsigned systemAnsiCodePage, unsigned long majorVersion, unsigned long buildNumber);

#ifdef __cplusplus
}
#endif

#endif
