#include "CommandLine.h"

Text CommandLineWord(const char* commandLine, int n)
{
    using namespace CommandLineScan;
    std::size_t i = SkipToWord(commandLine, 0);
    for (int index = 0; commandLine[i] != '\0'; ++index) {
        Text word;
        i = SkipToWord(commandLine, ReadWord(commandLine, i, word));
        if (index == n)
            return word;
    }
    return {};
}
