/* The form of a full path that the wide file calls take at any length. */
#ifndef KORVEL_LONG_PATH_H
#define KORVEL_LONG_PATH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The prefix that lifts the MAX_PATH limit from a full path, and in *replaced how many of its
 * leading characters the prefix takes the place of: "C:\..." becomes "\\?\C:\...",
 * "\\server\share\..." becomes "\\?\UNC\server\share\...". A path that has a prefix already
 * ("\\?\", "\\.\") or another form gets none. */
const wchar_t* KorvelLongPathPrefix(const wchar_t* path, size_t* replaced);

#ifdef __cplusplus
}
#endif

#endif
