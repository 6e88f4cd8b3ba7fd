#include "FileVersion.h"

#include "OwnFolder.h"
#include "VersionResource.h"

int KorvelFileVersionOf(HANDLE file, uint16_t version[4])
{
    LARGE_INTEGER size;
    HANDLE mapping;
    const unsigned char* view;
    int found = 0;
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0 || (unsigned long long)size.QuadPart > (SIZE_MAX >> 1))
        return 0;
    mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (mapping == NULL)
        return 0;
    view = (const unsigned char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view != NULL) {
        found = KorvelReadFileVersion(view, (size_t)size.QuadPart, version) == KORVEL_VERSION_FOUND;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return found;
}

int KorvelOwnFileVersion(uint16_t version[4])
{
    wchar_t* path = KorvelOwnPath(KORVEL_FOR_FILE_CALLS);
    HANDLE file;
    int found;
    if (path == NULL)
        return 0;
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, 0, NULL);
    KorvelFreePath(path);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    found = KorvelFileVersionOf(file, version);
    CloseHandle(file);
    return found;
}
