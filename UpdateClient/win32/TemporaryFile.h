/* The file a delivery is written to before it becomes Korvel8.Exe.new. */
#ifndef KORVEL_TEMPORARY_FILE_H
#define KORVEL_TEMPORARY_FILE_H

#include "OwnFolder.h"

#include <windows.h>

typedef struct KorvelTemporaryFile {
    char path[KORVEL_PATH_SIZE];
    HANDLE handle; /* open for reading and writing, shared with no one */
} KorvelTemporaryFile;

/* Creates a new, empty temporary file beside the executable. Stale ones that interrupted
 * deliveries left behind are removed first, read-only or not; while another process holds one,
 * the next name is taken. 0 when no temporary file can be created. */
int KorvelCreateTemporaryFile(KorvelTemporaryFile* file);

#endif
