/* The file a delivery is written to and checked in before it becomes Korvel8.Exe.new. */
#ifndef KORVEL_TEMPORARY_FILE_H
#define KORVEL_TEMPORARY_FILE_H

#include "KorvelUpdate.h"

#include <windows.h>

/* Open for reading, writing and renaming, shared with no one: from its creation until it is
 * Korvel8.Exe.new or gone, no other process can open it to read, change, rename or delete it. */
typedef HANDLE KorvelTemporaryFile;

/* Creates a new, empty temporary file beside the executable. Stale ones that interrupted
 * deliveries left behind are removed first, read-only or not; while another process holds one,
 * the next name is taken. INVALID_HANDLE_VALUE when no temporary file can be created. */
KorvelTemporaryFile KorvelCreateTemporaryFile(void);

/* Renames the open file onto target (a path in the form for file calls, see OwnFolder.h), replacing
 * a file of that name: the bytes that were written and read through the handle are the ones that
 * carry the name. 0 on failure, with GetLastError's reason. */
int KorvelRenameTemporaryFile(KorvelTemporaryFile file, const wchar_t* target);

/* Replaces Korvel8.Exe.new in one step through the handle of a checked file (Delivery.c). A
 * read-only earlier one is replaced too; it keeps its attributes when the replacement fails all the
 * same. A rename refused for a moment is tried again for up to 5 seconds. */
KorvelStatus KorvelMoveOntoNewFile(KorvelTemporaryFile file);

/* Removes the file and closes it. */
void KorvelDiscardTemporaryFile(KorvelTemporaryFile file);

#endif
