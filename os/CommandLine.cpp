#include "CommandLine.h"

#include <cstring>

namespace {

bool IsSeparator(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

// Moves past separators and past empty quote pairs standing where a word would begin.
std::size_t SkipToWord(const std::string& line, std::size_t i)
{
    for (;;) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        if (i + 1 < line.size() && line[i] == '"' && line[i + 1] == '"')
            i += 2;
        else
            return i;
    }
}

// Reads one word starting at i, dropping its quotes; returns the index just after it.
std::size_t ReadWord(const std::string& line, std::size_t i, std::string& word)
{
    while (i < line.size() && !IsSeparator(line[i])) {
        if (line[i] != '"') {
            word += line[i++];
            continue;
        }
        ++i;
        while (i < line.size() && line[i] != '"')
            word += line[i++];
        if (i < line.size())
            ++i;
    }
    return i;
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    const std::string line = commandLine.substr(0, std::strlen(commandLine.c_str()));
    std::vector<std::string> words;
    std::size_t i = SkipToWord(line, 0);
    while (i < line.size()) {
        std::string word;
        i = SkipToWord(line, ReadWord(line, i, word));
        words.push_back(word);
    }
    return words;
}

std::string CommandLineWord(const std::string& commandLine, int n)
{
    const auto words = SplitCommandLine(commandLine);
    if (n < 0 || static_cast<std::size_t>(n) >= words.size())
        return {};
    return words[static_cast<std::size_t>(n)];
}
