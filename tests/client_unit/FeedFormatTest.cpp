// The release feed's text: every rule of its format, read and written, without cryptography.
#include "Feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Field = std::pair<std::string, std::string>;

const std::string Sha = "0f3a5c7e9b1d2f4068a0c2e4f6081a3c5e7092b4d6f8a0c2e4f6081a3c5e7092";
const std::string SignatureLine = "Signature: 1a2b3c4d5e6f7081 " + std::string(64, 'a') + std::string(64, '5');

std::vector<Field> ExampleFields()
{
    return {{"Product", "Korvel 8"},
            {"Channel", "stable"},
            {"Version", "8.1.0.0"},
            {"File", "Korvel8-8.1.0.0.exe"},
            {"Size", "1234567"},
            {"Sha256", Sha},
            {"Published", "2026-12-12T10:00:00Z"},
            {"Rollout-Hours", "48"},
            {"Critical", "no"},
            {"Expires", "2027-03-12T00:00:00Z"},
            {"Notes", "https://example.com/korvel/8.1"}};
}

std::vector<Field> RequiredFields()
{
    std::vector<Field> fields = ExampleFields();
    fields.resize(7);
    return fields;
}

std::string Body(const std::vector<Field>& fields, const std::string& lineEnd = "\n")
{
    std::string text = "Korvel-Feed: 1" + lineEnd;
    for (const Field& field : fields)
        text += field.first + ": " + field.second + lineEnd;
    return text;
}

std::string FeedOf(const std::vector<Field>& fields)
{
    return Body(fields) + SignatureLine + "\n";
}

std::vector<Field> With(std::vector<Field> fields, const std::string& name, const std::string& value)
{
    for (Field& field : fields)
        if (field.first == name) {
            field.second = value;
            return fields;
        }
    fields.emplace_back(name, value);
    return fields;
}

std::vector<Field> Without(std::vector<Field> fields, const std::string& name)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it->first == name) {
            fields.erase(it);
            break;
        }
    return fields;
}

bool Parses(const std::string& text, KorvelFeedContent* content = nullptr)
{
    KorvelFeedContent own;
    return KorvelParseFeed(text.data(), text.size(), content ? content : &own) != 0;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c))
                                     : "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

TEST(FeedFormat, ReadsEveryFieldOfTheExample)
{
    const std::string text = FeedOf(ExampleFields());
    KorvelFeedContent content;
    ASSERT_TRUE(Parses(text, &content));
    const KorvelRelease& release = content.release;
    EXPECT_STREQ(release.version, "8.1.0.0");
    const uint16_t version[4] = {8, 1, 0, 0};
    EXPECT_EQ(std::memcmp(content.version, version, sizeof version), 0);
    EXPECT_STREQ(content.channel, "stable");
    EXPECT_EQ(release.size, 1234567u);
    EXPECT_EQ(release.sha256, Sha);
    EXPECT_STREQ(release.fileUrl, "Korvel8-8.1.0.0.exe");
    EXPECT_STREQ(release.notesUrl, "https://example.com/korvel/8.1");
    EXPECT_EQ(release.critical, 0);
    EXPECT_EQ(release.publishedUnix, 1797069600);
    EXPECT_EQ(release.expiresUnix, 1804809600);
    EXPECT_EQ(release.rolloutHours, 48u);
    const unsigned char keyId[KORVEL_KEY_ID_SIZE] = {0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70, 0x81};
    EXPECT_EQ(std::memcmp(content.keyId, keyId, sizeof keyId), 0);
    EXPECT_EQ(content.signature[0], 0xaa);
    EXPECT_EQ(content.signature[31], 0xaa);
    EXPECT_EQ(content.signature[32], 0x55);
    EXPECT_EQ(content.signature[63], 0x55);
    EXPECT_EQ(content.signedLength, text.find("Signature:"));
}

TEST(FeedFormat, OptionalFieldsMayBeLeftOut)
{
    KorvelFeedContent content;
    ASSERT_TRUE(Parses(FeedOf(RequiredFields()), &content));
    EXPECT_STREQ(content.release.notesUrl, "");
    EXPECT_EQ(content.release.expiresUnix, 0);
    EXPECT_EQ(content.release.rolloutHours, 0u);
    EXPECT_EQ(content.release.critical, 0);
    ASSERT_TRUE(Parses(FeedOf(With(RequiredFields(), "Critical", "yes")), &content));
    EXPECT_EQ(content.release.critical, 1);
}

TEST(FeedFormat, FieldsComeInAnyOrder)
{
    std::vector<Field> fields = ExampleFields();
    std::reverse(fields.begin(), fields.end());
    EXPECT_TRUE(Parses(FeedOf(fields)));
    std::rotate(fields.begin(), fields.begin() + 5, fields.end());
    EXPECT_TRUE(Parses(FeedOf(fields)));
}

TEST(FeedFormat, EachLineEndsInLfOrCrlfAndTheLastMayNotEnd)
{
    const std::string crlf = Body(ExampleFields(), "\r\n");
    std::string mixed = Body(ExampleFields());
    mixed.insert(mixed.find("\nChannel"), "\r");
    mixed.insert(mixed.find("\nNotes"), "\r");
    for (const std::string& body : {Body(ExampleFields()), crlf, mixed})
        for (const char* end : {"", "\n", "\r\n"}) {
            KorvelFeedContent content;
            EXPECT_TRUE(Parses(body + SignatureLine + end, &content)) << Printable(body + SignatureLine + end);
            EXPECT_EQ(content.signedLength, body.size()); // the break before Signature is signed
        }
}

TEST(FeedFormat, RefusesBrokenLinesAndStructure)
{
    const std::string body = Body(ExampleFields());
    std::string cr = body;
    cr.replace(cr.find("\nSize"), 1, "\r");
    std::string nonAscii = body;
    nonAscii.replace(nonAscii.find("korvel/8.1"), 1, "\xc3\xa9");
    std::string nul = body;
    nul.replace(nul.find("Product: Korvel 8"), 8, std::string("Product\0 ", 9));
    const std::pair<std::string, std::string> refused[] = {
        {"nothing", ""},
        {"no signature", body},
        {"only the first line", "Korvel-Feed: 1\n" + SignatureLine},
        {"another format number", "Korvel-Feed: 2\n" + body.substr(15) + SignatureLine},
        {"format number with a leading zero", "Korvel-Feed: 01\n" + body.substr(15) + SignatureLine},
        {"first line missing", body.substr(15) + SignatureLine},
        {"first line not first", "Product: Korvel 8\nKorvel-Feed: 1\n" +
                                     Body(Without(ExampleFields(), "Product")).substr(15) + SignatureLine},
        {"first line twice", body + "Korvel-Feed: 1\n" + SignatureLine},
        {"empty line", body + "\n" + SignatureLine},
        {"empty line with CRLF", body + "\r\n" + SignatureLine},
        {"empty line at the end", body + SignatureLine + "\n\n"},
        {"text after the signature", body + SignatureLine + "\nNotes: https://example.com/"},
        {"blank after the signature", body + SignatureLine + " "},
        {"lone CR after the signature", body + SignatureLine + "\r"},
        {"second signature", body + SignatureLine + "\n" + SignatureLine},
        {"lone CR as a line end", cr + SignatureLine},
        {"non-ASCII", nonAscii + SignatureLine},
        {"NUL in a name", nul + SignatureLine},
        {"unknown field", Body(With(ExampleFields(), "Homepage", "https://example.com/")) + SignatureLine},
        {"field name of another case", Body(With(Without(ExampleFields(), "Product"), "product", "Korvel 8")) +
                                           SignatureLine},
        {"no blank after the colon", Body(Without(ExampleFields(), "Critical")) + "Critical:no\n" + SignatureLine},
        {"blank before the colon", Body(Without(ExampleFields(), "Critical")) + "Critical : no\n" + SignatureLine},
        {"two blanks after the colon", Body(With(ExampleFields(), "Critical", " no")) + SignatureLine},
        {"line without a colon", body + "Critical no\n" + SignatureLine},
        {"over 8 KiB", body + SignatureLine + "\n" + std::string(KORVEL_FEED_MAX_SIZE, 'x')},
    };
    for (const auto& [why, text] : refused)
        EXPECT_FALSE(Parses(text)) << why << ": " << Printable(text);
}

TEST(FeedFormat, EveryRequiredFieldMissingOrTwiceIsRefused)
{
    for (const Field& field : RequiredFields())
        EXPECT_FALSE(Parses(FeedOf(Without(ExampleFields(), field.first)))) << field.first << " missing";
    for (const Field& field : ExampleFields()) {
        std::vector<Field> twice = ExampleFields();
        twice.push_back(field);
        EXPECT_FALSE(Parses(FeedOf(twice))) << field.first << " twice";
    }
}

// Values of each field that the rules refuse, and ones at their edges that they accept.
struct FieldValues {
    std::string name;
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

std::vector<FieldValues> ValueTable()
{
    const std::string host = "https://example.com/";
    return {
        {"Product", {"Korvel 8"}, {"Korvel 9", "korvel 8", "Korvel  8", "Korvel 8 ", "Korvel", ""}},
        {"Channel",
         {"a", "beta-2", "0", std::string(32, 'z')},
         {"", std::string(33, 'z'), "Stable", "beta_2", "beta 2", "beta.2", "b\xc3\xa9ta"}},
        {"Version",
         {"0.0.0.0", "65535.65535.65535.65535", "8.10.0.1"},
         {"8.1.0", "8.1.0.0.0", "08.1.0.0", "8.1.0.00", "65536.0.0.0", "8..0.0", "8.1.0.0.", ".8.1.0.0", "-1.0.0.0",
          "+1.0.0.0", "8.1.0.0 ", "8,1,0,0", "8.1.0.x", ""}},
        {"File",
         {"a", "A_z-9.exe", "a..b.exe", std::string(255, 'k'), "https://example.com/Korvel8.exe",
          "http://example.com", "https://user@example.com:8443/a/b.exe?x=../y#..", "https://example.com/a..b/..c/.",
          host + std::string(2047 - host.size(), 'p')},
         {".hidden.exe", "..", ".", std::string(256, 'k'), "a/b.exe", "a\\b.exe", "a b.exe", "a:b.exe", "a%20b.exe",
          "ftp://example.com/a.exe", "file:///C:/a.exe", "HTTPS://example.com/a.exe", "Https://example.com/a.exe",
          "//example.com/a.exe", "https:/example.com/a.exe", "https://", "https:///a.exe", "https://@/a.exe",
          "https://:443/a.exe", "https://user@:443/a.exe", "https://example.com/../a.exe",
          "https://example.com/a/..", "https://example.com/a/../b", "https://example.com/..?x",
          "https://example.com/a\\..\\b", "https://exa mple.com/a.exe", "https://example.com/a\tb",
          "https://example.com/\x7f", host + std::string(2048 - host.size(), 'p'), ""}},
        {"Size", {"1", "4294967295"}, {"0", "01", "4294967296", "18446744073709551617", "-1", "+1", "1e3", "1 ", ""}},
        {"Sha256",
         {std::string(64, '0')},
         {Sha.substr(1), Sha + "0", "0F" + Sha.substr(2), "0g" + Sha.substr(2), " " + Sha.substr(1), ""}},
        {"Published",
         {"1970-01-01T00:00:00Z", "2000-02-29T12:00:00Z", "2024-02-29T23:59:59Z", "2027-03-11T23:59:59Z"},
         {"2026-12-12T10:00:00", "2026-12-12 10:00:00Z", "2026-12-12t10:00:00Z", "2026-12-12T10:00:00z",
          "1969-12-31T23:59:59Z", "10000-01-01T00:00:00Z", "2026-02-29T00:00:00Z", "2100-02-29T00:00:00Z",
          "2026-13-01T00:00:00Z", "2026-00-10T00:00:00Z", "2026-04-31T00:00:00Z", "2026-01-00T00:00:00Z",
          "2026-12-12T24:00:00Z", "2026-12-12T23:60:00Z", "2026-12-12T23:59:60Z", "2026-12-12T10:00:00+00:00",
          "2026-1-12T10:00:00Z", "2026-12-12T10:00:00.5Z", "+026-12-12T10:00:00Z", ""}},
        {"Rollout-Hours", {"0", "1", "8760"}, {"8761", "01", "00", "-0", "48h", ""}},
        {"Critical", {"yes", "no"}, {"Yes", "NO", "true", "1", "yes ", ""}},
        {"Expires", {"2027-03-12T00:00:00Z", "9999-12-31T23:59:59Z"}, {"2027-02-29T00:00:00Z", "never", ""}},
        {"Notes",
         {"https://example.com/korvel/8.1", "http://example.com"},
         {"notes.html", "mailto:team@example.com", "https://example.com/../x", "https://example.com/a b", ""}},
    };
}

TEST(FeedFormat, EachFieldAcceptsItsValuesAndRefusesOthers)
{
    for (const FieldValues& field : ValueTable()) {
        for (const std::string& value : field.accepted)
            EXPECT_TRUE(Parses(FeedOf(With(ExampleFields(), field.name, value))))
                << field.name << ": \"" << Printable(value) << "\"";
        for (const std::string& value : field.refused)
            EXPECT_FALSE(Parses(FeedOf(With(ExampleFields(), field.name, value))))
                << field.name << ": \"" << Printable(value) << "\"";
    }
}

TEST(FeedFormat, ChannelNamesAskedForFollowTheSameRule)
{
    for (const FieldValues& field : ValueTable()) {
        if (field.name != "Channel")
            continue;
        for (const std::string& value : field.accepted)
            EXPECT_TRUE(KorvelIsChannelName(value.c_str())) << value;
        for (const std::string& value : field.refused)
            EXPECT_FALSE(KorvelIsChannelName(value.c_str())) << value;
    }
    EXPECT_FALSE(KorvelIsChannelName(nullptr));
}

TEST(FeedFormat, ExpiresMustBeLaterThanPublished)
{
    const auto withExpires = [](const std::string& expires) {
        return FeedOf(With(With(ExampleFields(), "Published", "2026-12-12T10:00:00Z"), "Expires", expires));
    };
    EXPECT_TRUE(Parses(withExpires("2026-12-12T10:00:01Z")));
    EXPECT_FALSE(Parses(withExpires("2026-12-12T10:00:00Z")));
    EXPECT_FALSE(Parses(withExpires("2026-12-12T09:59:59Z")));
    EXPECT_FALSE(Parses(withExpires("1970-01-01T00:00:00Z")));
}

TEST(FeedFormat, SignatureIsAKeyIdAndRAndSInLowerCase)
{
    const std::string body = Body(ExampleFields());
    const std::string id = "1a2b3c4d5e6f7081", rs = std::string(128, 'c');
    EXPECT_TRUE(Parses(body + "Signature: " + id + " " + rs));
    const std::string refused[] = {
        "Signature: 1A2B3C4D5E6F7081 " + rs,
        "Signature: " + id + " " + std::string(127, 'c') + "C",
        "Signature: " + id.substr(1) + " " + rs,
        "Signature: " + id + "0 " + rs,
        "Signature: " + id + " " + rs.substr(1),
        "Signature: " + id + " " + rs + "0",
        "Signature: " + id + "  " + rs.substr(1),
        "Signature: " + id + rs,
        "Signature:  " + id + " " + rs,
        "Signature: " + id + " " + rs.substr(2) + "0x",
        "signature: " + id + " " + rs,
        "Signature: ",
    };
    for (const std::string& line : refused)
        EXPECT_FALSE(Parses(body + line)) << line;
}

TEST(FeedFormat, ReadsNoFurtherThanTheLengthGiven)
{
    const std::string text = FeedOf(ExampleFields());
    const std::string longer = text + "Trailing: bytes that are not the feed's\n";
    KorvelFeedContent content;
    EXPECT_TRUE(KorvelParseFeed(longer.data(), text.size(), &content));
    EXPECT_FALSE(KorvelParseFeed(longer.data(), longer.size(), &content));
    // Cut inside the signature.
    EXPECT_FALSE(KorvelParseFeed(text.data(), text.size() - 2, &content));
}

TEST(FeedVersion, ReadsFourPartsAndComparesThemInOrder)
{
    uint16_t version[4];
    ASSERT_TRUE(KorvelParseVersion("65535.0.10.7", version));
    EXPECT_EQ(version[0], 65535);
    EXPECT_EQ(version[1], 0);
    EXPECT_EQ(version[2], 10);
    EXPECT_EQ(version[3], 7);
    EXPECT_FALSE(KorvelParseVersion("1.2.3", version));
    EXPECT_FALSE(KorvelParseVersion(nullptr, version));

    const struct {
        const char* lower;
        const char* higher;
    } ordered[] = {
        {"8.9.0.0", "8.10.0.0"}, {"8.1.0.0", "8.1.0.1"}, {"7.65535.65535.65535", "8.0.0.0"},
        {"0.0.0.0", "0.0.0.1"},  {"8.1.9.9", "8.2.0.0"}, {"8.1.2.3", "8.1.3.0"},
    };
    for (const auto& pair : ordered) {
        uint16_t lower[4], higher[4];
        ASSERT_TRUE(KorvelParseVersion(pair.lower, lower));
        ASSERT_TRUE(KorvelParseVersion(pair.higher, higher));
        EXPECT_LT(KorvelCompareVersions(lower, higher), 0) << pair.lower << " < " << pair.higher;
        EXPECT_GT(KorvelCompareVersions(higher, lower), 0) << pair.higher << " > " << pair.lower;
        EXPECT_EQ(KorvelCompareVersions(lower, lower), 0) << pair.lower;
    }
}

TEST(FeedTime, ReadsAndWritesUtcSeconds)
{
    const std::pair<const char*, long long> times[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"2026-12-12T10:00:00Z", 1797069600},
        {"2100-03-01T00:00:00Z", 4107542400},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto& [text, seconds] : times) {
        long long read = -1;
        EXPECT_TRUE(KorvelParseUtcTime(text, std::strlen(text), &read)) << text;
        EXPECT_EQ(read, seconds) << text;
        char written[21] = {};
        EXPECT_TRUE(KorvelFormatUtcTime(seconds, written)) << seconds;
        EXPECT_STREQ(written, text);
    }
    char written[21];
    EXPECT_FALSE(KorvelFormatUtcTime(-1, written));
    EXPECT_FALSE(KorvelFormatUtcTime(253402300800, written));
}

TEST(FeedPublicKey, IsThePrefixAnd128DigitsOfEitherCase)
{
    const std::string digits = "00112233445566778899aabbccddeeff" + std::string(96, 'e');
    std::string upper = digits;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    unsigned char point[KORVEL_P256_POINT_SIZE];
    for (const std::string& text : {"korvel-p256:" + digits, "korvel-p256:" + upper}) {
        ASSERT_TRUE(KorvelParsePublicKey(text.c_str(), point)) << text;
        EXPECT_EQ(point[0], 0x00);
        EXPECT_EQ(point[10], 0xaa);
        EXPECT_EQ(point[63], 0xee);
    }
    const std::string refused[] = {
        "Korvel-p256:" + digits, "korvel-p384:" + digits, "korvel-p256: " + digits.substr(1), digits,
        "korvel-p256:" + digits.substr(1), "korvel-p256:" + digits + "0", "korvel-p256:" + digits + "\n",
        " korvel-p256:" + digits, "korvel-p256:" + digits.substr(1) + "g", "korvel-p256:",
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(KorvelParsePublicKey(text.c_str(), point)) << text;
    EXPECT_FALSE(KorvelParsePublicKey(nullptr, point));
}

KorvelFeedContent ExampleContent()
{
    KorvelFeedContent content;
    std::memset(&content, 0, sizeof content);
    std::strcpy(content.channel, "stable");
    KorvelRelease& release = content.release;
    std::strcpy(release.version, "8.1.0.0");
    std::strcpy(release.fileUrl, "Korvel8-8.1.0.0.exe");
    release.size = 1234567;
    std::strcpy(release.sha256, Sha.c_str());
    release.publishedUnix = 1797069600;
    release.rolloutHours = 48;
    release.expiresUnix = 1804809600;
    std::strcpy(release.notesUrl, "https://example.com/korvel/8.1");
    return content;
}

std::string Formatted(const KorvelFeedContent& content, size_t capacity = KORVEL_FEED_MAX_SIZE)
{
    std::string out(capacity, '\0');
    out.resize(KorvelFormatFeedBody(&content, out.data(), out.size()));
    return out;
}

TEST(FeedWriting, WritesTheFieldsInTheExamplesOrder)
{
    EXPECT_EQ(Formatted(ExampleContent()), Body(Without(ExampleFields(), "Critical")));
    KorvelFeedContent content = ExampleContent();
    content.release.critical = 1;
    content.release.rolloutHours = 0;
    content.release.expiresUnix = 0;
    content.release.notesUrl[0] = '\0';
    EXPECT_EQ(Formatted(content), Body(With(RequiredFields(), "Critical", "yes")));
}

TEST(FeedWriting, WhatIsWrittenReadsBackWithItsSignature)
{
    const KorvelFeedContent content = ExampleContent();
    const std::string body = Formatted(content);
    unsigned char keyId[KORVEL_KEY_ID_SIZE], signature[KORVEL_P256_SIGNATURE_SIZE];
    for (unsigned i = 0; i < sizeof keyId; ++i)
        keyId[i] = static_cast<unsigned char>(0xf0 + i);
    for (unsigned i = 0; i < sizeof signature; ++i)
        signature[i] = static_cast<unsigned char>(i * 5);
    char line[200];
    const size_t length = KorvelFormatSignatureLine(keyId, signature, line, sizeof line);
    ASSERT_EQ(length, 157u);
    EXPECT_EQ(std::string(line, 28), "Signature: f0f1f2f3f4f5f6f7 ");
    EXPECT_EQ(KorvelFormatSignatureLine(keyId, signature, line, 156), 0u);

    const std::string text = body + std::string(line, length);
    KorvelFeedContent read;
    ASSERT_TRUE(Parses(text, &read));
    EXPECT_EQ(std::memcmp(&read.release, &content.release, sizeof read.release), 0);
    EXPECT_STREQ(read.channel, "stable");
    EXPECT_EQ(std::memcmp(read.keyId, keyId, sizeof keyId), 0);
    EXPECT_EQ(std::memcmp(read.signature, signature, sizeof signature), 0);
    EXPECT_EQ(read.signedLength, body.size());
}

TEST(FeedWriting, RefusesValuesThatBreakTheRules)
{
    const std::pair<std::string, void (*)(KorvelFeedContent&)> refused[] = {
        {"a line added through File",
         [](KorvelFeedContent& c) { std::strcpy(c.release.fileUrl, "a.exe\nCritical: yes"); }},
        {"a line added through Notes",
         [](KorvelFeedContent& c) { std::strcpy(c.release.notesUrl, "https://example.com/\nCritical: yes"); }},
        {"File with ..", [](KorvelFeedContent& c) { std::strcpy(c.release.fileUrl, "https://example.com/../a.exe"); }},
        {"Notes not a URL", [](KorvelFeedContent& c) { std::strcpy(c.release.notesUrl, "notes.html"); }},
        {"channel", [](KorvelFeedContent& c) { std::strcpy(c.channel, "Stable"); }},
        {"version", [](KorvelFeedContent& c) { std::strcpy(c.release.version, "8.1.0"); }},
        {"version unterminated",
         [](KorvelFeedContent& c) { std::memset(c.release.version, '1', sizeof c.release.version); }},
        {"size 0", [](KorvelFeedContent& c) { c.release.size = 0; }},
        {"size over 32 bits", [](KorvelFeedContent& c) { c.release.size = 4294967296ull; }},
        {"upper-case SHA-256", [](KorvelFeedContent& c) { c.release.sha256[0] = 'F'; }},
        {"rollout hours", [](KorvelFeedContent& c) { c.release.rolloutHours = 8761; }},
        {"published before 1970", [](KorvelFeedContent& c) { c.release.publishedUnix = -1; }},
        {"expires not after published", [](KorvelFeedContent& c) { c.release.expiresUnix = c.release.publishedUnix; }},
        {"expires after 9999", [](KorvelFeedContent& c) { c.release.expiresUnix = 253402300800; }},
    };
    for (const auto& [why, change] : refused) {
        KorvelFeedContent content = ExampleContent();
        change(content);
        char out[KORVEL_FEED_MAX_SIZE];
        EXPECT_EQ(KorvelFormatFeedBody(&content, out, sizeof out), 0u) << why;
    }
}

TEST(FeedWriting, NeedsRoomForTheWholeText)
{
    const size_t length = Formatted(ExampleContent()).size();
    EXPECT_EQ(Formatted(ExampleContent(), length).size(), length);
    EXPECT_EQ(Formatted(ExampleContent(), length - 1).size(), 0u);
}

TEST(FeedWriting, LongestUrlsStillFitWithTheSignature)
{
    KorvelFeedContent content = ExampleContent();
    const std::string url = "https://example.com/" + std::string(2047 - 20, 'u');
    std::strcpy(content.release.fileUrl, url.c_str());
    std::strcpy(content.release.notesUrl, url.c_str());
    const std::string body = Formatted(content);
    EXPECT_NE(body.size(), 0u);
    EXPECT_LE(body.size() + 157, KORVEL_FEED_MAX_SIZE);
}

} // namespace
