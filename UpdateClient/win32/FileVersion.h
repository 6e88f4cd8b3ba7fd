/* The FileVersion of an executable on disk, read by the version resource reader through a
 * read-only mapping: only the pages it reads are loaded, whatever the file's size. */
#ifndef KORVEL_FILE_VERSION_H
#define KORVEL_FILE_VERSION_H

#include <windows.h>

#include <stdint.h>

/* 1 when the open file (GENERIC_READ) has a version resource; version then holds its four parts. */
int KorvelFileVersionOf(HANDLE file, uint16_t version[4]);

/* The running executable's own FileVersion; 0 when it has none or cannot be read. */
int KorvelOwnFileVersion(uint16_t version[4]);

#endif
