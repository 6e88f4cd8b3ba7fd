// Every status has a sentence of its own to show the user.
#include "KorvelUpdate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(StatusText, EveryStatusHasADistinctSentence)
{
    std::set<std::string> sentences;
    for (int status = KORVEL_OK; status <= KORVEL_CANCELLED; ++status) {
        const std::string text = KorvelStatusText(static_cast<KorvelStatus>(status));
        EXPECT_GT(text.size(), 10u) << status;
        EXPECT_EQ(text.back(), '.') << status;
        sentences.insert(text);
    }
    EXPECT_EQ(sentences.size(), static_cast<std::size_t>(KORVEL_CANCELLED + 1));
    EXPECT_STREQ(KorvelStatusText(static_cast<KorvelStatus>(99)), "Unknown status.");
}

} // namespace
