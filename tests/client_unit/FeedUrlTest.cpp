// Where the network calls go: a feed's File against the feed's URL, a redirect against its answerer.
#include "FeedUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Resolution {
    const char* base;
    const char* reference;
    const char* expected; // null: refused
};

const Resolution Resolutions[] = {
    // A plain file name lies in the feed's own folder.
    {"https://updates.example.com/korvel/stable.feed", "Korvel8-8.1.0.0.exe",
     "https://updates.example.com/korvel/Korvel8-8.1.0.0.exe"},
    {"http://127.0.0.1:8080/stable.feed", "Korvel8-8.1.0.0.exe", "http://127.0.0.1:8080/Korvel8-8.1.0.0.exe"},
    {"https://example.com/korvel/", "a.exe", "https://example.com/korvel/a.exe"},
    {"https://example.com", "a.exe", "https://example.com/a.exe"},
    {"https://example.com?x=1", "a.exe", "https://example.com/a.exe"},
    // The feed's query and fragment, and a slash inside them, are not part of its folder.
    {"https://example.com/korvel/stable.feed?v=2/x#top", "a.exe", "https://example.com/korvel/a.exe"},
    // An absolute URL stands as it is, on any host and scheme.
    {"https://example.com/stable.feed", "http://cdn.example.net/k/a.exe", "http://cdn.example.net/k/a.exe"},
    // Redirects: absolute path, scheme-relative, relative, fragment dropped.
    {"https://example.com/a/b/stable.feed", "/c/d.feed", "https://example.com/c/d.feed"},
    {"https://example.com:8443/a/stable.feed", "/c", "https://example.com:8443/c"},
    {"https://example.com/a/stable.feed", "//mirror.example.org/x.feed", "https://mirror.example.org/x.feed"},
    {"http://example.com/a/stable.feed", "//mirror.example.org/x.feed", "http://mirror.example.org/x.feed"},
    {"https://example.com/a/stable.feed", "b/x.feed#part", "https://example.com/a/b/x.feed"},
    {"https://example.com/a/stable.feed", "x.feed?y=1", "https://example.com/a/x.feed?y=1"},
    // Refused: bases and results that are no http(s) URL, dot-dot segments, blanks, backslashes.
    {"ftp://example.com/stable.feed", "a.exe", nullptr},
    {"HTTPS://example.com/stable.feed", "a.exe", nullptr},
    {"https:///stable.feed", "a.exe", nullptr},
    {"https://example.com/stable.feed", "", nullptr},
    {"https://example.com/stable.feed", "file:///c:/a.exe", nullptr},
    {"https://example.com/stable.feed", "mailto:a@b", nullptr},
    {"https://example.com/stable.feed", "//", nullptr},
    {"https://example.com/a/stable.feed", "../a.exe", nullptr},
    {"https://example.com/a/stable.feed", "https://example.com/a/../b.exe", nullptr},
    {"https://example.com/a/stable.feed", "/x/..", nullptr},
    {"https://example.com/a/stable.feed", "a b.exe", nullptr},
    {"https://example.com/a/stable.feed", "a\\b.exe", nullptr},
    {"https://example.com/a/stable.feed", "a\x7f.exe", nullptr},
    {"https://example.com/a b/stable.feed", "a.exe", nullptr},
};

TEST(FeedUrl, ResolvesFilesAndRedirects)
{
    for (const Resolution& row : Resolutions) {
        char out[KORVEL_URL_SIZE] = "unchanged";
        const int resolved = KorvelResolveUrl(row.base, row.reference, out);
        if (row.expected == nullptr) {
            EXPECT_FALSE(resolved) << row.base << " + " << row.reference << " gave " << out;
        } else {
            EXPECT_TRUE(resolved) << row.base << " + " << row.reference;
            EXPECT_STREQ(out, row.expected) << row.base << " + " << row.reference;
        }
    }
}

TEST(FeedUrl, DotsThatAreNotASegmentStay)
{
    char out[KORVEL_URL_SIZE];
    ASSERT_TRUE(KorvelResolveUrl("https://example.com/a/stable.feed", "..a.exe", out));
    EXPECT_STREQ(out, "https://example.com/a/..a.exe");
    ASSERT_TRUE(KorvelResolveUrl("https://example.com/a/stable.feed", "/x?y=/../z", out));
    EXPECT_STREQ(out, "https://example.com/x?y=/../z");
}

TEST(FeedUrl, ResultsUpTo2047CharactersFit)
{
    const std::string base = "https://example.com/";
    const std::string longest(2047 - base.size(), 'a');
    char out[KORVEL_URL_SIZE];
    ASSERT_TRUE(KorvelResolveUrl((base + "stable.feed").c_str(), longest.c_str(), out));
    EXPECT_EQ(std::string(out), base + longest);
    EXPECT_FALSE(KorvelResolveUrl((base + "stable.feed").c_str(), (longest + "a").c_str(), out));
    EXPECT_EQ(KorvelUrlSchemeOf((base + longest).c_str()), KORVEL_URL_HTTPS);
    EXPECT_EQ(KorvelUrlSchemeOf((base + longest + "a").c_str()), KORVEL_URL_UNSUPPORTED);
}

TEST(FeedUrl, TellsTheScheme)
{
    EXPECT_EQ(KorvelUrlSchemeOf("https://h/x"), KORVEL_URL_HTTPS);
    EXPECT_EQ(KorvelUrlSchemeOf("http://h"), KORVEL_URL_HTTP);
    EXPECT_EQ(KorvelUrlSchemeOf("http://"), KORVEL_URL_UNSUPPORTED);
    EXPECT_EQ(KorvelUrlSchemeOf("http:///x"), KORVEL_URL_UNSUPPORTED);
    EXPECT_EQ(KorvelUrlSchemeOf("Http://h"), KORVEL_URL_UNSUPPORTED);
    EXPECT_EQ(KorvelUrlSchemeOf("https://h/\tx"), KORVEL_URL_UNSUPPORTED);
    EXPECT_EQ(KorvelUrlSchemeOf("https://h/\xc3\xa9"), KORVEL_URL_UNSUPPORTED);
}

} // namespace
