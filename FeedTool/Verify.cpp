// korvel-feed verify --public-key TEXT [--channel NAME] FEED [EXECUTABLE]
//
// Checks what the update library checks, one thing at a time so that a refusal says which, and
// then asks the library itself: it never accepts a feed that the library would refuse.
#include "Arguments.h"
#include "Clock.h"
#include "Commands.h"
#include "Executable.h"
#include "Failure.h"
#include "Feed.h"
#include "Keys.h"
#include "Text.h"
#include "crypto/FeedVerify.h"

#include <cstring>
#include <iostream>

namespace feedtool {

namespace {

struct Request {
    unsigned char point[64];
    std::string channel, feed, executable;
};

void ReadRequest(const std::vector<std::string>& words, Request& request)
{
    const Arguments arguments = ParseArguments(words, {{"--public-key", true}, {"--channel", true}});
    ParsePublicKeyOption(arguments.Required("--public-key"), request.point);
    if (arguments.Has("--channel")) {
        request.channel = arguments.options.at("--channel");
        CheckChannelName(request.channel);
    }
    if (arguments.positional.empty() || arguments.positional.size() > 2)
        UsageError("verify takes a FEED and, optionally, its EXECUTABLE");
    request.feed = arguments.positional[0];
    if (arguments.positional.size() == 2)
        request.executable = arguments.positional[1];
}

void CheckSignature(const std::string& text, const KorvelFeedContent& content, const Request& request)
{
    const std::string keyId = Hex(content.keyId, sizeof content.keyId);
    if (keyId != KeyIdText(request.point))
        Refuse(request.feed + " is signed by the key with id " + keyId + ", not by this public key (id " +
               KeyIdText(request.point) + ")");
    unsigned char digest[32];
    if (!KorvelSha256(text.data(), content.signedLength, digest))
        Refuse("the system's SHA-256 failed");
    if (!KorvelVerifyP256(request.point, digest, content.signature))
        Refuse(request.feed + ": the signature does not verify: the feed was changed after it was signed, or "
                              "signed by another key with the same id");
}

void CheckChannelAndExpiry(const KorvelFeedContent& content, const Request& request, long long now)
{
    if (!request.channel.empty() && request.channel != content.channel)
        Refuse(request.feed + " is the feed of channel " + content.channel + ", not of " + request.channel);
    if (content.release.expiresUnix != 0 && now >= content.release.expiresUnix)
        Refuse(request.feed + " expired at " + UtcTimeText(content.release.expiresUnix));
}

void CheckExecutable(const KorvelFeedContent& content, const Request& request)
{
    const Executable executable = ReadExecutable(request.executable);
    const KorvelRelease& release = content.release;
    if (executable.bytes.size() != release.size)
        Refuse(request.executable + " is " + std::to_string(executable.bytes.size()) + " bytes, the feed says " +
               std::to_string(release.size));
    if (executable.sha256 != release.sha256)
        Refuse(request.executable + " has the SHA-256 " + executable.sha256 + ", the feed says " + release.sha256);
    if (executable.versionText != release.version)
        Refuse(request.executable + " is version " + executable.versionText + ", the feed says " + release.version);
}

void CheckAsTheLibraryReadsIt(const std::string& text, const KorvelFeedContent& content, const Request& request,
                              long long now)
{
    const KorvelStatus status = LibraryVerdict(text, content.channel, request.point, now);
    if (status != KORVEL_OK)
        Refuse(request.feed + " is refused by the update library: " + KorvelStatusText(status));
}

// The fields as the feed states them, in the feed's own form.
void PrintFields(const KorvelFeedContent& content)
{
    char body[KORVEL_FEED_MAX_SIZE];
    const std::size_t length = KorvelFormatFeedBody(&content, body, sizeof body);
    std::cout << std::string(body, length) << "Key-Id: " << Hex(content.keyId, sizeof content.keyId) << "\n";
}

} // namespace

int Verify(const std::vector<std::string>& words)
{
    Request request;
    ReadRequest(words, request);
    const Bytes bytes = ReadWholeFile(request.feed);
    const std::string text(bytes.begin(), bytes.end());
    KorvelFeedContent content;
    if (text.size() > KORVEL_FEED_MAX_SIZE)
        Refuse(request.feed + " is not a valid feed: it is larger than 8 KiB");
    if (!KorvelParseFeed(text.data(), text.size(), &content))
        Refuse(request.feed + " is not a valid feed: its text breaks the feed's format");
    const long long now = Now();
    CheckSignature(text, content, request);
    CheckChannelAndExpiry(content, request, now);
    CheckAsTheLibraryReadsIt(text, content, request, now);
    if (!request.executable.empty())
        CheckExecutable(content, request);
    PrintFields(content);
    return 0;
}

} // namespace feedtool
