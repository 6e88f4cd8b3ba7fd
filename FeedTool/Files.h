#pragma once

#include <string>
#include <vector>

// The tool's file operations. What is written is never seen half-written: a secret key is created
// whole or not at all, and a site's file is replaced in one step.
namespace feedtool {

using Bytes = std::vector<unsigned char>;

// The whole file; a Failure that names the file and the reason when it cannot be read.
Bytes ReadWholeFile(const std::string& path);

bool PathExists(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

// Creates the folder and its parents when missing.
void CreateFolder(const std::string& path);

// Creates path with the text, readable by its owner only where the system has modes; never
// replaces an existing file.
void WriteNewSecretFile(const std::string& path, const std::string& text);

// Writes bytes to a temporary file in folder, flushes it to disk and renames it onto folder/name
// in one step, replacing any earlier file of that name.
void ReplaceWhole(const std::string& folder, const std::string& name, const Bytes& bytes);

// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);

} // namespace feedtool
