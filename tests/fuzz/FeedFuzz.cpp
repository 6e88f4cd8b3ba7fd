// Fuzz target: arbitrary bytes as a release feed's text. The reading never crashes or reads beyond
// the length (the sanitizers watch that), agrees with a second, plain reading of the rules written
// here line by line and character by character, and what it accepts is written back by the writer
// to the same fields.

#include "FuzzReport.h"

#include "Feed.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool AllOf(const std::string& text, bool (*allowed)(char))
{
    for (char c : text)
        if (!allowed(c))
            return false;
    return true;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool LowerHex(char c) { return Digit(c) || (c >= 'a' && c <= 'f'); }
bool ChannelCharacter(char c) { return (c >= 'a' && c <= 'z') || Digit(c) || c == '-'; }
bool NameCharacter(char c) { return ChannelCharacter(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '_'; }
bool UrlCharacter(char c) { return c > ' ' && c <= '~' && c != '\\'; }

// Decimal without leading zeros, at most max.
bool Number(const std::string& text, unsigned long long max, unsigned long long* value = nullptr)
{
    if (text.empty() || text.size() > 10 || !AllOf(text, Digit) || (text[0] == '0' && text.size() > 1))
        return false;
    const unsigned long long number = std::stoull(text);
    if (value)
        *value = number;
    return number <= max;
}

bool Version(const std::string& text)
{
    std::vector<std::string> parts(1);
    for (char c : text)
        if (c == '.')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    if (parts.size() != 4)
        return false;
    for (const std::string& part : parts)
        if (!Number(part, 65535))
            return false;
    return true;
}

// Seconds since 1970, counted day by day through the years and months.
bool Time(const std::string& text, long long* seconds)
{
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    for (int at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!Digit(text[at]))
            return false;
    const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
              day = std::stoi(text.substr(8, 2)), hour = std::stoi(text.substr(11, 2)),
              minute = std::stoi(text.substr(14, 2)), second = std::stoi(text.substr(17, 2));
    const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const int lengths[12] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1] || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    long long days = 0;
    for (int y = 1970; y < year; ++y)
        days += leap(y) ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += lengths[m - 1];
    days += day - 1;
    *seconds = ((days * 24 + hour) * 60 + minute) * 60 + second;
    return true;
}

bool Url(const std::string& text)
{
    if (text.size() > 2047 || !AllOf(text, UrlCharacter))
        return false;
    std::string rest;
    if (text.rfind("https://", 0) == 0)
        rest = text.substr(8);
    else if (text.rfind("http://", 0) == 0)
        rest = text.substr(7);
    else
        return false;
    const size_t authorityEnd = std::min(rest.size(), rest.find_first_of("/?#"));
    std::string host = rest.substr(0, authorityEnd);
    if (host.find('@') != std::string::npos)
        host = host.substr(host.rfind('@') + 1);
    host = host.substr(0, host.find(':'));
    if (host.empty())
        return false;
    const std::string path = rest.substr(authorityEnd, rest.find_first_of("?#", authorityEnd) - authorityEnd);
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.size(), path.find('/', start));
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool File(const std::string& text)
{
    if (text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0)
        return Url(text);
    return !text.empty() && text.size() <= 255 && text[0] != '.' && AllOf(text, NameCharacter);
}

struct Reading {
    bool valid = false;
    std::map<std::string, std::string> fields;
    long long published = 0, expires = 0;
};

// The rules read plainly: lines first, then each field by itself, then the whole.
Reading ReadPlainly(const std::string& text)
{
    Reading reading;
    if (text.size() > KORVEL_FEED_MAX_SIZE)
        return reading;
    for (unsigned char c : text)
        if (c > 0x7f)
            return reading;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    // The first line ended in a line break, the last is the signature, whether it ended or not.
    if (lines.size() < 2 || lines.front() != "Korvel-Feed: 1")
        return reading;
    const std::string& signature = lines.back();
    if (signature.rfind("Signature: ", 0) != 0 || signature.size() != 11 + 16 + 1 + 128 || signature[27] != ' ' ||
        !AllOf(signature.substr(11, 16), LowerHex) || !AllOf(signature.substr(28), LowerHex))
        return reading;
    const std::map<std::string, bool (*)(const std::string&)> rules = {
        {"Product", [](const std::string& v) { return v == "Korvel 8"; }},
        {"Channel", [](const std::string& v) { return !v.empty() && v.size() <= 32 && AllOf(v, ChannelCharacter); }},
        {"Version", Version},
        {"File", File},
        {"Size", [](const std::string& v) { return Number(v, 4294967295ull) && v != "0"; }},
        {"Sha256", [](const std::string& v) { return v.size() == 64 && AllOf(v, LowerHex); }},
        {"Published", [](const std::string& v) { long long s; return Time(v, &s); }},
        {"Rollout-Hours", [](const std::string& v) { return Number(v, 8760); }},
        {"Critical", [](const std::string& v) { return v == "yes" || v == "no"; }},
        {"Expires", [](const std::string& v) { long long s; return Time(v, &s); }},
        {"Notes", Url},
    };
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const size_t colon = lines[i].find(':');
        if (colon == std::string::npos || lines[i].compare(colon, 2, ": ") != 0)
            return reading;
        const std::string name = lines[i].substr(0, colon), value = lines[i].substr(colon + 2);
        const auto rule = rules.find(name);
        if (rule == rules.end() || reading.fields.count(name) || !rule->second(value))
            return reading;
        reading.fields[name] = value;
    }
    for (const char* required : {"Product", "Channel", "Version", "File", "Size", "Sha256", "Published"})
        if (!reading.fields.count(required))
            return reading;
    Time(reading.fields["Published"], &reading.published);
    if (reading.fields.count("Expires") && (!Time(reading.fields["Expires"], &reading.expires) ||
                                            reading.expires <= reading.published))
        return reading;
    reading.valid = true;
    return reading;
}

std::string FieldOr(const Reading& reading, const std::string& name, const std::string& otherwise)
{
    const auto field = reading.fields.find(name);
    return field == reading.fields.end() ? otherwise : field->second;
}

// The fields the parser filled, as the plain reading has them.
bool SameFields(const KorvelFeedContent& content, const Reading& reading)
{
    const KorvelRelease& release = content.release;
    return content.channel == FieldOr(reading, "Channel", "") && release.version == FieldOr(reading, "Version", "") &&
           release.fileUrl == FieldOr(reading, "File", "") && release.notesUrl == FieldOr(reading, "Notes", "") &&
           release.sha256 == FieldOr(reading, "Sha256", "") &&
           std::to_string(release.size) == FieldOr(reading, "Size", "") &&
           std::to_string(release.rolloutHours) == FieldOr(reading, "Rollout-Hours", "0") &&
           (release.critical ? "yes" : "no") == FieldOr(reading, "Critical", "no") &&
           release.publishedUnix == reading.published && release.expiresUnix == reading.expires;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Only the bytes given: a copy of exactly that size, so that a read beyond it is caught.
    std::vector<char> text(input.begin(), input.end());
    KorvelFeedContent content;
    const bool accepted = KorvelParseFeed(text.data(), text.size(), &content) != 0;
    const Reading reading = ReadPlainly(input);
    if (accepted && !reading.valid)
        ReportViolation("a feed that the rules refuse was accepted", "feed \"" + Escaped(input) + "\"");
    if (!accepted && reading.valid)
        ReportViolation("a feed that the rules allow was refused", "feed \"" + Escaped(input) + "\"");
    if (!accepted)
        return 0;
    if (!SameFields(content, reading) || content.signedLength != input.rfind("Signature: "))
        ReportViolation("a field was read otherwise than the rules say", "feed \"" + Escaped(input) + "\"");
    // The writer writes what was read, in its own order and line ends, to the same fields.
    char body[KORVEL_FEED_MAX_SIZE];
    const size_t length = KorvelFormatFeedBody(&content, body, sizeof body);
    char line[200];
    const size_t lineLength = KorvelFormatSignatureLine(content.keyId, content.signature, line, sizeof line);
    KorvelFeedContent again;
    const std::string written = std::string(body, length) + std::string(line, lineLength);
    if (length == 0 || lineLength == 0 || !KorvelParseFeed(written.data(), written.size(), &again) ||
        std::memcmp(&again.release, &content.release, sizeof again.release) != 0 ||
        std::strcmp(again.channel, content.channel) != 0 ||
        std::memcmp(again.signature, content.signature, sizeof again.signature) != 0)
        ReportViolation("an accepted feed was not written back alike", "feed \"" + Escaped(input) + "\"");
    return 0;
}
