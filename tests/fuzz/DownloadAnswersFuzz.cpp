// Fuzz target: arbitrary bytes as what a server says to a download. The first byte chooses the
// part: a Content-Range header, compared with a plain second reading of its form; a feed's URL and
// a File or Location against it, whose result must be a usable http(s) URL without ".." segments;
// or an answer's status and headers, whose action must agree with what it says about the file.

#include "FuzzReport.h"

#include "ContentRange.h"
#include "FeedUrl.h"
#include "Response.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<unsigned long long> Number(const std::string& digits)
{
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::string significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (significant.size() > 20 || (significant.size() == 20 && significant > "18446744073709551615"))
        return std::nullopt;
    return std::stoull(significant);
}

// "bytes FIRST-LAST/TOTAL" or ".../*", read by splitting at the separators.
void CheckContentRange(const std::string& text)
{
    KorvelContentRange range;
    const bool accepted = KorvelParseContentRange(text.c_str(), &range) != 0;
    bool expected = false;
    const std::size_t dash = text.find('-'), slash = text.find('/');
    if (text.rfind("bytes ", 0) == 0 && dash != std::string::npos && slash != std::string::npos && dash < slash) {
        const auto first = Number(text.substr(6, dash - 6));
        const auto last = Number(text.substr(dash + 1, slash - dash - 1));
        const std::string whole = text.substr(slash + 1);
        const auto total = whole == "*" ? std::optional<unsigned long long>() : Number(whole);
        expected = first && last && *first <= *last && (whole == "*" || (total && *last < *total));
        if (expected && accepted &&
            (range.first != *first || range.last != *last || range.totalKnown != (whole != "*") ||
             (total && range.total != *total)))
            ReportViolation("Content-Range read other values than it says", text);
    }
    if (accepted != expected)
        ReportViolation(accepted ? "Content-Range accepted against its form" : "a valid Content-Range refused", text);
}

bool HasParentSegment(const std::string& url)
{
    const std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t start = path.find("://") + 3;
    for (std::size_t at = path.find('/', start); at != std::string::npos; at = path.find('/', at + 1)) {
        if (path.compare(at + 1, 2, "..") == 0 && (at + 3 == path.size() || path[at + 3] == '/'))
            return true;
    }
    return false;
}

void CheckResolution(const std::string& base, const std::string& reference, const std::string& input)
{
    char out[KORVEL_URL_SIZE];
    if (!KorvelResolveUrl(base.c_str(), reference.c_str(), out))
        return;
    const std::string result(out);
    if (KorvelUrlSchemeOf(base.c_str()) == KORVEL_URL_UNSUPPORTED)
        ReportViolation("resolved against an unusable base", input);
    if (result.size() >= KORVEL_URL_SIZE || KorvelUrlSchemeOf(out) == KORVEL_URL_UNSUPPORTED)
        ReportViolation("resolved to an unusable URL", input);
    if (HasParentSegment(result))
        ReportViolation("resolved to a URL with a .. segment", input);
    if (result.find('#') != std::string::npos)
        ReportViolation("kept a fragment", input);
    const bool absolute = reference.rfind("http://", 0) == 0 || reference.rfind("https://", 0) == 0;
    if (absolute && reference.find('#') == std::string::npos && result != reference)
        ReportViolation("changed an absolute URL", input);
}

template <typename T> T Take(const std::uint8_t*& data, std::size_t& size)
{
    T value{};
    const std::size_t count = std::min(sizeof value, size);
    std::memcpy(&value, data, count);
    data += count;
    size -= count;
    return value;
}

void CheckAnswer(const std::uint8_t* data, std::size_t size, const std::string& input)
{
    KorvelAnswer answer{};
    answer.status = Take<std::uint16_t>(data, size) % 700;
    answer.hasLength = Take<std::uint8_t>(data, size) & 1;
    answer.length = Take<std::uint32_t>(data, size);
    const int rangeAsked = Take<std::uint8_t>(data, size) & 1;
    const unsigned long long have = Take<std::uint32_t>(data, size);
    const unsigned long long signedSize = Take<std::uint32_t>(data, size) | 1u;
    const std::string contentRange(reinterpret_cast<const char*>(data), size);
    answer.contentRange = contentRange.find('\0') == std::string::npos && !contentRange.empty() ? contentRange.c_str()
                                                                                               : nullptr;
    KorvelContentRange range{};
    const bool readable = answer.contentRange != nullptr && KorvelParseContentRange(answer.contentRange, &range);
    switch (KorvelJudgeAnswer(&answer, rangeAsked, have, signedSize)) {
    case KORVEL_ANSWER_APPEND:
        if (answer.status != 206 || !rangeAsked || !readable || range.first != have || range.last >= signedSize ||
            (range.totalKnown && range.total != signedSize) ||
            (answer.hasLength && answer.length != range.last - range.first + 1))
            ReportViolation("appended an answer that does not continue the file", input);
        break;
    case KORVEL_ANSWER_COMPLETE:
        if (answer.status != 416 || !rangeAsked || have != signedSize)
            ReportViolation("took a file for complete that is not", input);
        break;
    case KORVEL_ANSWER_START_OVER:
        if (answer.status != 200 || (answer.hasLength && answer.length != signedSize))
            ReportViolation("started over on an answer that is not the whole signed file", input);
        break;
    case KORVEL_ANSWER_RETRY:
        if (answer.status < 500 || answer.status > 599)
            ReportViolation("tried again after an answer that is no server error", input);
        break;
    default:
        if (answer.status >= 500 && answer.status <= 599)
            ReportViolation("gave up after a server error", input);
        break;
    }
    const unsigned long long received = answer.length ^ have;
    const KorvelBodyEnd end = KorvelJudgeBodyEnd(&answer, received, have, signedSize);
    if ((end == KORVEL_BODY_TOO_LARGE) != (have > signedSize))
        ReportViolation("a body larger than signed not told apart", input);
    if (end == KORVEL_BODY_COMPLETE && (have != signedSize || (answer.hasLength && received < answer.length)))
        ReportViolation("a cut or short body taken for complete", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string rest = input.substr(1);
    switch (data[0] % 3) {
    case 0:
        CheckContentRange(rest.substr(0, rest.find('\0')));
        break;
    case 1: {
        const std::size_t split = rest.find('\n');
        const std::string base = rest.substr(0, split);
        const std::string reference = split == std::string::npos ? "" : rest.substr(split + 1);
        if (base.find('\0') == std::string::npos && reference.find('\0') == std::string::npos)
            CheckResolution(base, reference, input);
        break;
    }
    default:
        CheckAnswer(data + 1, size - 1, input);
        break;
    }
    return 0;
}
