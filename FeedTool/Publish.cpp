// korvel-feed publish --key SECRET-KEY-FILE --channel NAME --out SITE-DIR [--rollout-hours N]
//                     [--critical] [--expires-days N] [--notes URL] EXECUTABLE
//
// Everything is checked before the site is touched: when publish refuses, the site stays exactly
// as it was. Then the executable and the feed are each written whole beside their final names and
// renamed onto them, the feed last, so that a web server serves either the old feed or the new one
// and never a feed whose file is missing.
#include "Arguments.h"
#include "Clock.h"
#include "Commands.h"
#include "Executable.h"
#include "Failure.h"
#include "Feed.h"
#include "Keys.h"
#include "ReadFeed.h"
#include "Text.h"
#include "crypto/FeedVerify.h"

#include <cstring>
#include <iostream>

namespace feedtool {

namespace {

constexpr unsigned long long SecondsPerDay = 86400;

struct Request {
    std::string keyFile, channel, site, executable, notes;
    unsigned rolloutHours = 0;
    unsigned long long expiresDays = 0;
    bool critical = false;
};

Request ReadRequest(const std::vector<std::string>& words)
{
    const Arguments arguments = ParseArguments(words, {{"--key", true}, {"--channel", true}, {"--out", true},
                                                       {"--rollout-hours", true}, {"--critical", false},
                                                       {"--expires-days", true}, {"--notes", true}});
    Request request;
    request.keyFile = arguments.Required("--key");
    request.channel = arguments.Required("--channel");
    request.site = arguments.Required("--out");
    CheckChannelName(request.channel);
    if (arguments.Has("--rollout-hours"))
        request.rolloutHours =
            static_cast<unsigned>(ParseNumberOption("--rollout-hours", arguments.options.at("--rollout-hours"), 0, 8760));
    if (arguments.Has("--expires-days"))
        request.expiresDays = ParseNumberOption("--expires-days", arguments.options.at("--expires-days"), 1, 36500);
    if (arguments.Has("--notes"))
        request.notes = arguments.options.at("--notes");
    request.critical = arguments.Has("--critical");
    if (arguments.positional.size() != 1)
        UsageError("publish takes one EXECUTABLE");
    request.executable = arguments.positional[0];
    return request;
}

// Refuses a version that is not greater than the one the channel's current feed names.
void CheckNewerThanCurrent(const std::string& feedPath, const std::string& channel, const Executable& executable)
{
    if (!PathExists(feedPath))
        return;
    const Bytes text = ReadWholeFile(feedPath);
    KorvelFeedContent current;
    if (!KorvelParseFeed(reinterpret_cast<const char*>(text.data()), text.size(), &current) ||
        current.channel != channel)
        Refuse(feedPath + " is not a valid feed of channel " + channel +
               ": its version is unknown, so nothing is published (move it away to start the channel anew)");
    if (KorvelCompareVersions(executable.version, current.version) <= 0)
        Refuse("version " + executable.versionText + " is not greater than " + current.release.version +
               ", the current version of channel " + channel + " in " + feedPath);
}

// Whether the site already holds this file: the same bytes are kept, other bytes are refused.
bool AlreadyPublished(const std::string& path, const Executable& executable)
{
    if (!PathExists(path))
        return false;
    if (ReadWholeFile(path) != executable.bytes)
        Refuse(path + " already exists with other contents: one version number names one build");
    return true;
}

void CopyText(const std::string& text, char* out, std::size_t capacity)
{
    std::strncpy(out, text.c_str(), capacity - 1);
    out[capacity - 1] = 0;
}

KorvelFeedContent ContentFor(const Request& request, const Executable& executable, const std::string& fileName,
                             long long now)
{
    KorvelFeedContent content{};
    KorvelRelease& release = content.release;
    CopyText(request.channel, content.channel, sizeof content.channel);
    CopyText(executable.versionText, release.version, sizeof release.version);
    release.size = executable.bytes.size();
    CopyText(executable.sha256, release.sha256, sizeof release.sha256);
    CopyText(fileName, release.fileUrl, sizeof release.fileUrl);
    if (request.notes.size() >= sizeof release.notesUrl)
        UsageError("--notes takes a URL of at most 2047 characters");
    CopyText(request.notes, release.notesUrl, sizeof release.notesUrl);
    release.critical = request.critical;
    release.publishedUnix = now;
    release.expiresUnix = request.expiresDays != 0 ? now + static_cast<long long>(request.expiresDays * SecondsPerDay) : 0;
    release.rolloutHours = request.rolloutHours;
    return content;
}

// The text before the signature line; a usage error that names the value the feed cannot hold.
std::string FeedBody(const KorvelFeedContent& content)
{
    char body[KORVEL_FEED_MAX_SIZE];
    const std::size_t length = KorvelFormatFeedBody(&content, body, sizeof body);
    if (length != 0)
        return std::string(body, length);
    KorvelFeedContent without = content;
    without.release.notesUrl[0] = 0;
    if (content.release.notesUrl[0] != 0 && KorvelFormatFeedBody(&without, body, sizeof body) != 0)
        UsageError("--notes takes an https:// or http:// URL with a host, printable ASCII without blanks or "
                   "backslashes and no \"..\" segment, not \"" + std::string(content.release.notesUrl) + "\"");
    without.release.expiresUnix = 0;
    if (content.release.expiresUnix != 0 && KorvelFormatFeedBody(&without, body, sizeof body) != 0)
        UsageError("--expires-days reaches beyond the year 9999");
    Refuse("a feed cannot hold these values (published at " + UtcTimeText(content.release.publishedUnix) + ")");
}

std::string Sign(const std::string& body, const SecretKey& key, const std::string& keyFile)
{
    unsigned char digest[32], signature[KORVEL_P256_SIGNATURE_SIZE], keyId[KORVEL_KEY_ID_SIZE];
    if (!KorvelSha256(body.data(), body.size(), digest) || !KorvelFeedKeyId(key.point, keyId))
        Refuse("the system's SHA-256 failed");
    if (!KorvelSignP256(key.secret, key.point, digest, signature))
        Refuse("the system's cryptography could not sign with " + keyFile);
    // A secret that does not belong to its public key signs nothing that verifies.
    if (!KorvelVerifyP256(key.point, digest, signature))
        Refuse(keyFile + " is damaged: its secret does not belong to its public key");
    char line[256];
    const std::size_t length = KorvelFormatSignatureLine(keyId, signature, line, sizeof line);
    if (length == 0)
        Refuse("the signature line does not fit");
    return body + std::string(line, length);
}

// The update library must accept what is published; a feed it would refuse is never written.
void CheckAsTheLibraryReadsIt(const std::string& feed, const Request& request, const SecretKey& key, long long now)
{
    const KorvelStatus status = LibraryVerdict(feed, request.channel.c_str(), key.point, now);
    if (status != KORVEL_OK)
        Refuse("the update library refuses the feed made (" + std::string(KorvelStatusText(status)) + ")");
}

Bytes BytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace

int Publish(const std::vector<std::string>& words)
{
    const Request request = ReadRequest(words);
    SecretKey key;
    LoadSecretKey(request.keyFile, key);
    const Executable executable = ReadExecutable(request.executable);
    const std::string fileName = "Korvel8-" + executable.versionText + ".exe";
    const std::string feedName = request.channel + ".feed";
    const std::string feedPath = JoinPath(request.site, feedName);
    const std::string filePath = JoinPath(request.site, fileName);
    CheckNewerThanCurrent(feedPath, request.channel, executable);
    const bool filePresent = AlreadyPublished(filePath, executable);
    const long long now = Now();
    const std::string feed = Sign(FeedBody(ContentFor(request, executable, fileName, now)), key, request.keyFile);
    CheckAsTheLibraryReadsIt(feed, request, key, now);

    CreateFolder(request.site);
    if (!filePresent)
        ReplaceWhole(request.site, fileName, executable.bytes);
    try {
        ReplaceWhole(request.site, feedName, BytesOf(feed));
    } catch (const Failure&) {
        if (!filePresent)
            RemoveFile(filePath);
        throw;
    }
    std::cout << "published version " << executable.versionText << " in channel " << request.channel << "\n"
              << "  " << filePath << (filePresent ? " (already there)" : "") << "\n"
              << "  " << feedPath << " signed by key id " << KeyIdText(key.point) << "\n";
    return 0;
}

} // namespace feedtool
