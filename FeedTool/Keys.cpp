#include "Keys.h"

#include "Checksum.h"
#include "Failure.h"
#include "Feed.h"
#include "ReadFeed.h"
#include "Text.h"
#include "crypto/FeedVerify.h"

#include <cstring>

namespace feedtool {

namespace {

const std::string SecretPrefix = "korvel-p256-secret:";

// Without the line's end: LF or CRLF, or none.
std::string FirstLine(const Bytes& bytes)
{
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

void Wipe(void* data, std::size_t size)
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    while (size-- > 0)
        *bytes++ = 0;
}

} // namespace

SecretKey::SecretKey() : secret(), point() {}

SecretKey::~SecretKey()
{
    Wipe(secret, sizeof secret);
}

std::string SecretKeyText(const SecretKey& key)
{
    return SecretPrefix + Hex(key.secret, sizeof key.secret) + Hex(key.point, sizeof key.point) + "\n";
}

void LoadSecretKey(const std::string& path, SecretKey& key)
{
    Bytes bytes = ReadWholeFile(path);
    std::string line = FirstLine(bytes);
    Wipe(bytes.data(), bytes.size());
    // Read in place: a copy of the secret's digits would outlive the wiping of the line.
    const std::size_t secretAt = SecretPrefix.size(), pointAt = secretAt + 2 * sizeof key.secret;
    const bool read = line.rfind(SecretPrefix, 0) == 0 && line.size() == pointAt + 2 * sizeof key.point &&
                      KorvelReadHex(line.data() + secretAt, 2 * sizeof key.secret, 1, key.secret, sizeof key.secret) &&
                      KorvelReadHex(line.data() + pointAt, 2 * sizeof key.point, 1, key.point, sizeof key.point);
    Wipe(&line[0], line.size());
    if (!read)
        Refuse(path + " is not a secret key of korvel-feed (one line: korvel-p256-secret: and 192 hexadecimal digits)");
    if (!KorvelIsP256Point(key.point))
        Refuse(path + " is damaged: its public key is not a point of the P-256 curve");
}

std::string PublicKeyText(const unsigned char point[64])
{
    return "korvel-p256:" + Hex(point, 64);
}

void ParsePublicKeyOption(const std::string& text, unsigned char point[64])
{
    if (!KorvelParsePublicKey(text.c_str(), point) || !KorvelIsP256Point(point))
        UsageError("--public-key takes korvel-p256: and the 128 hexadecimal digits of a P-256 point, not \"" +
                   text + "\"");
}

std::string KeyIdText(const unsigned char point[64])
{
    unsigned char id[KORVEL_KEY_ID_SIZE];
    if (!KorvelFeedKeyId(point, id))
        Refuse("the system's SHA-256 failed");
    return Hex(id, sizeof id);
}

KorvelStatus LibraryVerdict(const std::string& feed, const char* channel, const unsigned char point[64],
                            long long now)
{
    const std::string publicKey = PublicKeyText(point);
    const char* keys[] = {publicKey.c_str()};
    KorvelRelease release;
    return KorvelReadFeedAt(feed.data(), feed.size(), channel, keys, 1, now, &release);
}

} // namespace feedtool
