// The file operations that the C and C++ libraries do the same way on every system.
#include "Files.h"

#include "Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace feedtool {

Bytes ReadWholeFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        Refuse("cannot read " + path + ": " + std::strerror(errno));
    Bytes bytes;
    unsigned char buffer[65536];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        Refuse("cannot read " + path + ": a read error");
    return bytes;
}

bool PathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

void CreateFolder(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error || !std::filesystem::is_directory(path, error))
        Refuse("cannot create the folder " + path + (error ? ": " + error.message() : ": a file is in the way"));
}

bool RemoveFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::remove(path, error) && !error;
}

} // namespace feedtool
