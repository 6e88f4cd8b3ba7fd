/* Whether Updater.exe can name the folder it is started from. */
#ifndef KORVEL_UPDATER_FOLDER_H
#define KORVEL_UPDATER_FOLDER_H

#include <wchar.h>

/* Updater.exe names its files through the ANSI calls, by its own path in its code page (see
 * KorvelUpdaterCodePage): converted exactly, or else as the short (8.3) form of that path if that
 * converts exactly; a path of MAX_PATH characters or more it does not take at all. Where it has no
 * name for its folder, it does nothing at all. updaterPath is its path as named. */
int KorvelUpdaterCanNameItsFolder(const wchar_t* updaterPath);

#endif
