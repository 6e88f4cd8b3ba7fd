#include "ReferenceSplitter.h"

namespace {

enum class State { BetweenWords, InWord, InQuotes };

bool IsSeparatorByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

} // namespace

std::vector<ReferenceWord> ReferenceSplit(const std::string& commandLine)
{
    std::vector<ReferenceWord> words;
    State state = State::BetweenWords;
    for (std::size_t i = 0; i < commandLine.size() && commandLine[i] != '\0'; ++i) {
        const char c = commandLine[i];
        const bool quote = c == '"';
        if (state == State::BetweenWords) {
            if (IsSeparatorByte(c))
                continue;
            const bool pairOfQuotes = quote && i + 1 < commandLine.size() && commandLine[i + 1] == '"';
            if (pairOfQuotes) {
                ++i;
                continue;
            }
            words.emplace_back();
            state = quote ? State::InQuotes : State::InWord;
            if (!quote)
                words.back().push_back({c, false});
        } else if (state == State::InWord) {
            if (IsSeparatorByte(c))
                state = State::BetweenWords;
            else if (quote)
                state = State::InQuotes;
            else
                words.back().push_back({c, false});
        } else if (quote) {
            state = State::InWord;
        } else {
            words.back().push_back({c, true});
        }
    }
    return words;
}
