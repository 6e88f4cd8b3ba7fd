// Writing files on Windows.
#include "Files.h"

#include "Failure.h"

#include <windows.h>

namespace feedtool {

namespace {

std::string LastErrorText()
{
    return "Windows error " + std::to_string(GetLastError());
}

// Writes and flushes to disk, then closes; false (the last error set) on any failure.
bool WriteFlushClose(HANDLE file, const unsigned char* data, std::size_t size)
{
    bool written = true;
    while (written && size > 0) {
        const DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD done = 0;
        written = WriteFile(file, data, chunk, &done, nullptr) && done == chunk;
        data += done;
        size -= done;
    }
    written = written && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    if (!written)
        SetLastError(error);
    return written && closed;
}

} // namespace

void WriteNewSecretFile(const std::string& path, const std::string& text)
{
    // No sharing while it is written; the file takes the folder's permissions.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
        Refuse(path + " already exists: a secret key is never overwritten");
    if (file == INVALID_HANDLE_VALUE)
        Refuse("cannot create " + path + ": " + LastErrorText());
    if (!WriteFlushClose(file, reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
        const std::string reason = LastErrorText();
        DeleteFileA(path.c_str());
        Refuse("cannot write " + path + ": " + reason);
    }
}

void ReplaceWhole(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    const std::string target = JoinPath(folder, name);
    const std::string temporary =
        JoinPath(folder, "." + name + "." + std::to_string(GetCurrentProcessId()) + ".partial");
    const HANDLE file =
        CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Refuse("cannot create " + temporary + ": " + LastErrorText());
    if (!WriteFlushClose(file, bytes.data(), bytes.size()) ||
        !MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string reason = LastErrorText();
        DeleteFileA(temporary.c_str());
        Refuse("cannot write " + target + ": " + reason);
    }
}

} // namespace feedtool
