#pragma once

#include <string>
#include <vector>

// Splits a Windows command line into words the way the updater reads its arguments. Word 0 is the
// program's name. Words are separated by bytes 1 to 32; a double-quoted stretch may hold separators
// and loses its quotes; a pair of double quotes at a word's start is skipped like a separator. The
// line ends at its first NUL byte. Bytes 0x80 and above are ordinary characters.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Word n of the command line, or empty text when there is no such word.
std::string CommandLineWord(const std::string& commandLine, int n);
