/* Paths of the running executable and of the files beside it, as wide strings on the process heap
 * (KorvelFreePath lets go of them): a folder of any name or length. */
#ifndef KORVEL_OWN_FOLDER_H
#define KORVEL_OWN_FOLDER_H

#include <wchar.h>

typedef enum KorvelPathForm {
    KORVEL_FOR_FILE_CALLS, /* with the "\\?\" prefix where the path allows it: no MAX_PATH limit */
    KORVEL_AS_NAMED        /* as the system names the executable: for starting a program there */
} KorvelPathForm;

/* The running executable's full path; NULL when it cannot be had. */
wchar_t* KorvelOwnPath(KorvelPathForm form);

/* The running executable's folder followed by name; NULL when the path cannot be had. */
wchar_t* KorvelPathBeside(const wchar_t* name, KorvelPathForm form);

/* The running executable's folder, as named, without its final backslash unless it is a root. */
wchar_t* KorvelOwnFolder(void);

void KorvelFreePath(wchar_t* path);

#endif
