#include "os/CommandLine.h"
#include "sim/SimOs.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* what;
    std::string line;
    Words words;
};

const SplitCase SplitCases[] = {
    {"empty line", "", {}},
    {"blanks only", "   \t ", {}},
    {"name alone", "Updater.exe", {"Updater.exe"}},
    {"blank and tab before the program's name", " \tUpdater.exe /ls1", {"Updater.exe", "/ls1"}},
    {"unquoted name holding every printable byte but the quote",
     "C:\\!#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~\\Updater.exe /norun",
     {"C:\\!#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~\\Updater.exe", "/norun"}},
    {"quoted name with blanks, then arguments",
     "\"C:\\Program Files\\Korvel 8\\Updater.exe\" /ls1 /norun",
     {"C:\\Program Files\\Korvel 8\\Updater.exe", "/ls1", "/norun"}},
    {"every byte from 1 to 32 separates", std::string("a\x01" "b\x1f" "c\td\r\ne f"), {"a", "b", "c", "d", "e", "f"}},
    {"runs of separators", "  a \t\t  b  ", {"a", "b"}},
    {"quotes open and close inside a word", "a\"b c\"d", {"ab cd"}},
    {"quotes around part of an argument", "x /l\"s\"1", {"x", "/ls1"}},
    {"quoted separators other than blanks", "x \"\t\x01\"", {"x", "\t\x01"}},
    {"unbalanced quote runs to the end", "x \"abc def", {"x", "abc def"}},
    {"quote pair at a word's start is skipped like a blank", "x \"\" y", {"x", "y"}},
    {"quote pair glued to a word's start", "x \"\"y", {"x", "y"}},
    {"several quote pairs at a word's start", "x \"\"\"\" \"\" y", {"x", "y"}},
    {"quote pair inside a word is just removed", "a\"\"b", {"ab"}},
    {"quote pair before the first word", "\"\" Updater.exe /runaw", {"Updater.exe", "/runaw"}},
    {"bytes from 0x80 are ordinary characters", "\x95\x5C \xA0\xFF \xE9t\xE9", {"\x95\x5C", "\xA0\xFF", "\xE9t\xE9"}},
    {"DEL is an ordinary character", "a\x7f b", {"a\x7f", "b"}},
    {"the line ends at its first NUL", std::string("a b\0c d", 7), {"a", "b"}},
};

TEST(CommandLine, SplitsIntoWords)
{
    for (const SplitCase& c : SplitCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
        // The updater reads its arguments one word at a time.
        for (std::size_t n = 0; n <= c.words.size(); ++n)
            EXPECT_EQ(Str(CommandLineWord(c.line.c_str(), static_cast<int>(n))), n < c.words.size() ? c.words[n] : "")
                << "word " << n;
    }
}

TEST(CommandLine, AbsentWordsAreEmptyText)
{
    const char* const line = "Updater.exe /ls2 /norun";
    EXPECT_EQ(CommandLineWord(line, 0), "Updater.exe");
    EXPECT_EQ(CommandLineWord(line, 2), "/norun");
    EXPECT_EQ(CommandLineWord(line, 3), "");
    EXPECT_EQ(CommandLineWord(line, -1), "");
    EXPECT_EQ(CommandLineWord("", 1), "");
}

// True when the words' bytes appear in the line in the same order (quotes and separators dropped).
bool WordsComeFromLine(const Words& words, const std::string& line)
{
    std::size_t at = 0;
    for (const std::string& word : words) {
        for (char c : word) {
            at = line.find(c, at);
            if (at == std::string::npos)
                return false;
            ++at;
        }
    }
    return true;
}

// Long lines of quotes, separators, NULs and high bytes: words come out, nothing is read past the
// line (the sanitizer build watches), and every word byte is a byte of the line, in order.
TEST(CommandLine, AnyLineGivesWordsMadeOfItsBytes)
{
    const std::string alphabet = std::string("\"\"\" \t\x01\x1f a/\\\x95\x5C\xFF") + '\0';
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        std::string line(random() % 2000, ' ');
        for (char& c : line)
            c = alphabet[random() % alphabet.size()];
        const Words words = SplitCommandLine(line);
        const std::string beforeNul = line.substr(0, line.find('\0'));
        EXPECT_TRUE(WordsComeFromLine(words, beforeNul)) << "round " << round;
        for (const std::string& word : words)
            EXPECT_EQ(word.find('"'), std::string::npos) << "round " << round;
    }
}

TEST(CommandLine, LongLinesOfControlBytesOrQuotes)
{
    const std::string line(100000, '\x07');
    EXPECT_TRUE(SplitCommandLine(line).empty());
    const std::string quotePairs(100000, '"');
    EXPECT_TRUE(SplitCommandLine(quotePairs).empty());
    EXPECT_EQ(SplitCommandLine(quotePairs + "x"), Words{"x"});
}

} // namespace
