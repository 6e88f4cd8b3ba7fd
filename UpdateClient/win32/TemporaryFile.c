#include "TemporaryFile.h"

static const char* const names[] = {
    "Korvel8.Exe.new.part",
    "Korvel8.Exe.new.1.part",
    "Korvel8.Exe.new.2.part",
    "Korvel8.Exe.new.3.part",
};

/* Removes a file left behind, clearing its read-only flag if that is what stands in the way;
 * a file that stays keeps its attributes. One that another process holds open stays. */
static void RemoveStale(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) || DeleteFileA(path))
        return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) &&
        !DeleteFileA(path))
        SetFileAttributesA(path, attributes);
}

int KorvelCreateTemporaryFile(KorvelTemporaryFile* file)
{
    const size_t count = sizeof names / sizeof names[0];
    size_t i;
    for (i = 0; i < count; ++i)
        if (KorvelPathBeside(names[i], file->path))
            RemoveStale(file->path);
    for (i = 0; i < count; ++i) {
        if (!KorvelPathBeside(names[i], file->path))
            return 0;
        /* CREATE_NEW: a file that is still there belongs to someone else and is never written. */
        file->handle = CreateFileA(file->path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, NULL);
        if (file->handle != INVALID_HANDLE_VALUE)
            return 1;
    }
    return 0;
}
