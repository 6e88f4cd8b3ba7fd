// Writing files on POSIX systems.
#include "Files.h"

#include "Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace feedtool {

namespace {

bool WriteAll(int descriptor, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes and flushes to disk, then closes; false (errno set) on any failure.
bool WriteFlushClose(int descriptor, const unsigned char* data, std::size_t size)
{
    const bool written = WriteAll(descriptor, data, size) && fsync(descriptor) == 0;
    const int error = errno;
    const bool closed = close(descriptor) == 0;
    if (!written)
        errno = error;
    return written && closed;
}

// So that the rename itself survives a crash.
void FlushFolder(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

} // namespace

void WriteNewSecretFile(const std::string& path, const std::string& text)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor < 0 && errno == EEXIST)
        Refuse(path + " already exists: a secret key is never overwritten");
    if (descriptor < 0)
        Refuse("cannot create " + path + ": " + std::strerror(errno));
    if (!WriteFlushClose(descriptor, reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
        const std::string reason = std::strerror(errno);
        unlink(path.c_str());
        Refuse("cannot write " + path + ": " + reason);
    }
}

void ReplaceWhole(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    const std::string target = JoinPath(folder, name);
    const std::string temporary = JoinPath(folder, "." + name + "." + std::to_string(getpid()) + ".partial");
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (descriptor < 0)
        Refuse("cannot create " + temporary + ": " + std::strerror(errno));
    if (!WriteFlushClose(descriptor, bytes.data(), bytes.size()) || rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        unlink(temporary.c_str());
        Refuse("cannot write " + target + ": " + reason);
    }
    FlushFolder(folder.empty() ? "." : folder);
}

} // namespace feedtool
