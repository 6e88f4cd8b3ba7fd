#pragma once

#include "Text.h"

#include <cstddef>
#include <string>
#include <vector>

// How the updater reads its command line. Word 0 is the program's name. Words are separated by
// bytes 1 to 32; a double-quoted stretch may hold separators and loses its quotes; a pair of double
// quotes at a word's start is skipped like a separator. The line ends at its first zero byte. Bytes
// 0x80 and above are ordinary characters.
namespace CommandLineScan {

inline bool IsSeparator(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

// Moves past separators and past empty quote pairs standing where a word would begin.
inline std::size_t SkipToWord(const char* line, std::size_t i)
{
    for (;;) {
        while (IsSeparator(line[i]))
            ++i;
        if (line[i] == '"' && line[i + 1] == '"')
            i += 2;
        else
            return i;
    }
}

// Appends the word starting at i to `word`, without its quotes; returns the index just after it.
template <typename String>
std::size_t ReadWord(const char* line, std::size_t i, String& word)
{
    while (line[i] != '\0' && !IsSeparator(line[i])) {
        if (line[i] != '"') {
            word += line[i++];
            continue;
        }
        ++i;
        while (line[i] != '\0' && line[i] != '"')
            word += line[i++];
        if (line[i] == '"')
            ++i;
    }
    return i;
}

} // namespace CommandLineScan

// Word n of the command line, or empty text when there is no such word.
Text CommandLineWord(const char* commandLine, int n);

// All the words of the command line.
inline std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    using namespace CommandLineScan;
    const char* line = commandLine.c_str();
    std::vector<std::string> words;
    for (std::size_t i = SkipToWord(line, 0); line[i] != '\0';) {
        std::string word;
        i = SkipToWord(line, ReadWord(line, i, word));
        words.push_back(word);
    }
    return words;
}
