#pragma once

#include <string>
#include <vector>

// A second reading of the Windows command-line rules, written as a state machine over single bytes
// so that it shares no structure with the updater's splitter: words are separated by bytes 1 to 32,
// a double-quoted stretch may hold separators and loses its quotes, a pair of double quotes where a
// word would begin is skipped like a separator, and the line ends at its first NUL byte.

struct ReferenceByte {
    char byte;
    bool quoted;   // inside a double-quoted stretch
};
using ReferenceWord = std::vector<ReferenceByte>;

std::vector<ReferenceWord> ReferenceSplit(const std::string& commandLine);
