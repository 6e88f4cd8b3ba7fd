#pragma once

#include <string>
#include <vector>

namespace feedtool {

// Each takes the words after its name and returns the exit status; a Failure ends it otherwise.
int NewKey(const std::vector<std::string>& words);
int Publish(const std::vector<std::string>& words);
int Verify(const std::vector<std::string>& words);

} // namespace feedtool
