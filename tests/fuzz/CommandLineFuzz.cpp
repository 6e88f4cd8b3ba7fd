// Fuzz target: arbitrary bytes as the Windows command line, through the updater's argument splitter
// and its update-mode argument grammar.

#include "FuzzReport.h"
#include "GrammarTable.h"
#include "ReferenceSplitter.h"

#include "Updater/Updater.h"
#include "os/CommandLine.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsSeparatorByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

std::string ToString(const Text& text)
{
    return std::string(text.c_str(), text.size());
}

// A word as the updater reads an argument.
std::string WordAlone(const std::string& line, int n)
{
    return ToString(CommandLineWord(line.c_str(), n));
}

[[noreturn]] void Fail(const std::string& invariant, const std::string& commandLine)
{
    ReportViolation(invariant, "command line \"" + Escaped(commandLine) + "\"");
}

void Require(bool holds, const char* invariant, const std::string& commandLine)
{
    if (!holds)
        Fail(invariant, commandLine);
}

// The words match the second reading byte for byte, and a separator byte stands in a word only
// where that reading saw it inside double quotes.
void CheckAgainstReference(const std::vector<std::string>& words, const std::string& line)
{
    const auto reference = ReferenceSplit(line);
    Require(words.size() == reference.size(), "word count differs from the second reading", line);
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (words[w].size() != reference[w].size())
            Fail("word " + std::to_string(w) + " has another length than in the second reading", line);
        for (std::size_t k = 0; k < words[w].size(); ++k) {
            if (words[w][k] != reference[w][k].byte)
                Fail("word " + std::to_string(w) + " differs from the second reading", line);
            if (IsSeparatorByte(words[w][k]) && !reference[w][k].quoted)
                Fail("separator outside quotes in word " + std::to_string(w), line);
        }
    }
}

// Each word in double quotes, one blank between. An empty word, which only a quote left open at
// the end of the line gives, is written as that lone quote: a closed pair would be skipped.
std::string JoinQuoted(const std::vector<std::string>& words)
{
    std::string line;
    for (const auto& word : words)
        line += (line.empty() ? "" : " ") + (word.empty() ? std::string("\"") : "\"" + word + "\"");
    return line;
}

void CheckRoundTrip(const std::vector<std::string>& words, const std::string& line)
{
    for (std::size_t w = 0; w + 1 < words.size(); ++w)
        Require(!words[w].empty(), "an empty word before the last", line);
    Require(SplitCommandLine(JoinQuoted(words)) == words, "re-joined quoted words split differently", line);
}

// A single word read on its own, at both ends of the line and just past them (every word would
// make long lines slow: each read splits the whole line again).
void CheckWordAccess(const std::vector<std::string>& words, const std::string& line)
{
    const int count = static_cast<int>(words.size());
    for (const int n : {-1, 0, 1, 2, 3, count - 1, count, count + 1}) {
        const std::string expected = (n >= 0 && n < count) ? words[static_cast<std::size_t>(n)] : "";
        if (WordAlone(line, n) != expected)
            Fail("word " + std::to_string(n) + " read alone differs", line);
    }
}

void CheckGrammar(const std::string& line)
{
    const std::string argument1 = WordAlone(line, 1);
    const std::string argument2 = WordAlone(line, 2);
    const GrammarReading table = ReadGrammarTable(argument1, argument2);
    Require(table.matchingRows == 1, "the grammar table's rows overlap or leave a gap", line);
    const UpdateArguments parsed = ParseUpdateArguments(argument1, argument2);
    Require(parsed.stage == table.stage, "stage differs from the grammar table", line);
    Require(parsed.runAfterUpdate == table.runAfterUpdate, "RunAfterUpdate differs from the grammar table", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto words = SplitCommandLine(line);
    CheckAgainstReference(words, line);
    CheckRoundTrip(words, line);
    CheckWordAccess(words, line);
    CheckGrammar(line);
    return 0;
}
