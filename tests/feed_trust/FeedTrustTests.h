// The feed's trust, the same cases for each back end of the library: OpenSSL on the host, CNG under
// Wine. A program includes this once and instantiates FeedTrust with a key type of its own, made at
// test time with the system's cryptography:
//   Key();                                   a new P-256 key pair
//   std::string PublicKey() const;           "korvel-p256:" and 128 digits
//   std::string Sign(const std::string&) const;  r and s over the text's SHA-256, 128 digits
#pragma once

#include "FeedVectors.h"
#include "ReadFeed.h"
#include "crypto/FeedVerify.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace FeedTrustCases {

inline std::string Hex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

inline std::string KeyIdOf(const std::string& publicKey)
{
    unsigned char point[KORVEL_P256_POINT_SIZE], keyId[KORVEL_KEY_ID_SIZE];
    if (!KorvelParsePublicKey(publicKey.c_str(), point) || !KorvelFeedKeyId(point, keyId))
        return "";
    return Hex(keyId, sizeof keyId);
}

// The feed: body, then its signature line by signer, naming named's key.
template <class Key>
std::string SignedFeed(const std::string& body, const Key& signer, const Key& named)
{
    return body + "Signature: " + KeyIdOf(named.PublicKey()) + " " + signer.Sign(body) + "\n";
}

template <class Key>
std::string SignedFeed(const std::string& body, const Key& signer)
{
    return SignedFeed(body, signer, signer);
}

inline std::string Body(const std::string& channel = "stable", const std::string& expires = "2027-03-12T00:00:00Z",
                 const std::string& published = "2026-12-12T10:00:00Z")
{
    return "Korvel-Feed: 1\nProduct: Korvel 8\nChannel: " + channel +
           "\nVersion: 8.1.0.0\nFile: Korvel8-8.1.0.0.exe\nSize: 1234567\n"
           "Sha256: 0f3a5c7e9b1d2f4068a0c2e4f6081a3c5e7092b4d6f8a0c2e4f6081a3c5e7092\n"
           "Published: " + published + "\nRollout-Hours: 48\nCritical: no\n" +
           (expires.empty() ? "" : "Expires: " + expires + "\n") + "Notes: https://example.com/korvel/8.1\n";
}

constexpr long long Published = 1797069600;
constexpr long long Expires = 1804809600;

inline KorvelStatus Read(const std::string& feed, const std::vector<std::string>& keys, long long now = Published,
                  const char* channel = "stable", KorvelRelease* release = nullptr)
{
    std::vector<const char*> texts;
    for (const std::string& key : keys)
        texts.push_back(key.c_str());
    KorvelRelease own;
    return KorvelReadFeedAt(feed.data(), feed.size(), channel, texts.data(), int(texts.size()), now,
                            release ? release : &own);
}

template <class Key>
class FeedTrust : public testing::Test {
protected:
    // The team's key, the one it moves to, and another product's.
    Key team, successor, otherProduct;
};
TYPED_TEST_SUITE_P(FeedTrust);

TYPED_TEST_P(FeedTrust, AcceptsAFeedSignedByTheTrustedKey)
{
    KorvelRelease release;
    ASSERT_EQ(Read(SignedFeed(Body(), this->team), {this->team.PublicKey()}, Published, "stable", &release), KORVEL_OK);
    EXPECT_STREQ(release.version, "8.1.0.0");
    EXPECT_EQ(release.size, 1234567u);
    EXPECT_STREQ(release.fileUrl, "Korvel8-8.1.0.0.exe");
    EXPECT_STREQ(release.notesUrl, "https://example.com/korvel/8.1");
    EXPECT_EQ(release.expiresUnix, Expires);
    EXPECT_EQ(release.rolloutHours, 48u);
}

TYPED_TEST_P(FeedTrust, RefusesEveryByteChangedBeforeTheSignatureLine)
{
    const std::string body = Body();
    const std::string feed = SignedFeed(body, this->team);
    for (size_t at = 0; at < body.size(); ++at) {
        std::string changed = feed;
        changed[at] = changed[at] == '0' ? '1' : (changed[at] == 'a' ? 'b' : (changed[at] == '1' ? '2' : '0'));
        EXPECT_EQ(Read(changed, {this->team.PublicKey()}), KORVEL_FEED_REJECTED) << "byte " << at;
    }
}

TYPED_TEST_P(FeedTrust, RefusesChangesThatKeepTheFormat)
{
    // Each still a well-formed feed: only the signature refuses it.
    const std::pair<std::string, std::string> changes[] = {
        {"Version: 8.1.0.0", "Version: 9.1.0.0"}, {"Size: 1234567", "Size: 1234568"},
        {"Sha256: 0f3a", "Sha256: 1f3a"},         {"Critical: no\n", "Critical: no\r\n"},
        {"korvel/8.1", "korvel/8.2"},             {"File: Korvel8-8.1.0.0.exe", "File: Evil-8.1.0.0.exe"},
    };
    const std::string feed = SignedFeed(Body(), this->team);
    for (const auto& [from, to] : changes) {
        std::string changed = feed;
        changed.replace(changed.find(from), from.size(), to);
        KorvelFeedContent content;
        ASSERT_TRUE(KorvelParseFeed(changed.data(), changed.size(), &content)) << to;
        EXPECT_EQ(Read(changed, {this->team.PublicKey()}), KORVEL_FEED_REJECTED) << to;
    }
}

TYPED_TEST_P(FeedTrust, RefusesAChangedSignature)
{
    const std::string feed = SignedFeed(Body(), this->team);
    const size_t signature = feed.size() - 129;
    for (size_t at : {signature, signature + 31, signature + 64, signature + 127}) {
        std::string changed = feed;
        changed[at] = changed[at] == '0' ? '8' : '0';
        EXPECT_EQ(Read(changed, {this->team.PublicKey()}), KORVEL_FEED_REJECTED) << "digit " << at - signature;
    }
}

TYPED_TEST_P(FeedTrust, TheKeyIdChoosesTheTrustedKey)
{
    const std::vector<std::string> both = {this->team.PublicKey(), this->successor.PublicKey()};
    // Moving to a new key: the application trusts both, the feed is signed by the new one.
    EXPECT_EQ(Read(SignedFeed(Body(), this->successor), both), KORVEL_OK);
    EXPECT_EQ(Read(SignedFeed(Body(), this->team), both), KORVEL_OK);
    EXPECT_EQ(Read(SignedFeed(Body(), this->successor), {this->team.PublicKey()}), KORVEL_FEED_REJECTED);
    // Signed by one trusted key, naming the other.
    EXPECT_EQ(Read(SignedFeed(Body(), this->successor, this->team), both), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(SignedFeed(Body(), this->team, this->successor), both), KORVEL_FEED_REJECTED);
}

TYPED_TEST_P(FeedTrust, RefusesTheKeyOfAnotherProduct)
{
    EXPECT_EQ(Read(SignedFeed(Body(), this->otherProduct), {this->team.PublicKey()}), KORVEL_FEED_REJECTED);
    // Naming the trusted key does not help.
    EXPECT_EQ(Read(SignedFeed(Body(), this->otherProduct, this->team), {this->team.PublicKey()}), KORVEL_FEED_REJECTED);
    // Another product's feed, even signed by the trusted key, is not a Korvel 8 feed.
    std::string otherBody = Body();
    otherBody.replace(otherBody.find("Korvel 8"), 8, "Korvel 9");
    EXPECT_EQ(Read(SignedFeed(otherBody, this->team), {this->team.PublicKey()}), KORVEL_FEED_REJECTED);
}

TYPED_TEST_P(FeedTrust, RefusesAnotherChannel)
{
    const std::vector<std::string> keys = {this->team.PublicKey()};
    const std::string beta = SignedFeed(Body("beta"), this->team);
    // A refused feed leaves the release as it was.
    KorvelRelease untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    KorvelRelease release = untouched;
    EXPECT_EQ(Read(beta, keys, Published, "stable", &release), KORVEL_FEED_REJECTED);
    EXPECT_EQ(std::memcmp(&release, &untouched, sizeof release), 0);
    EXPECT_EQ(Read(SignedFeed(Body("stable"), this->team), keys, Published, "stable-2"), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(beta, keys, Published, "beta"), KORVEL_OK);
}

TYPED_TEST_P(FeedTrust, ExpiresOnceTheClockReachesExpires)
{
    const std::string feed = SignedFeed(Body(), this->team);
    EXPECT_EQ(Read(feed, {this->team.PublicKey()}, Published - 86400), KORVEL_OK); // published later: still valid
    EXPECT_EQ(Read(feed, {this->team.PublicKey()}, Expires - 1), KORVEL_OK);
    EXPECT_EQ(Read(feed, {this->team.PublicKey()}, Expires), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(SignedFeed(Body("stable", ""), this->team), {this->team.PublicKey()}, 253402300799), KORVEL_OK);
}

TYPED_TEST_P(FeedTrust, ReadFeedUsesTheSystemClock)
{
    const std::string key = this->team.PublicKey();
    const char* keys[] = {key.c_str()};
    KorvelRelease release;
    const std::string expired = SignedFeed(Body("stable", "2021-01-01T00:00:00Z", "2020-01-01T00:00:00Z"), this->team);
    EXPECT_EQ(KorvelReadFeed(expired.data(), expired.size(), "stable", keys, 1, &release), KORVEL_FEED_REJECTED);
    const std::string lasting = SignedFeed(Body("stable", "9999-12-31T23:59:59Z"), this->team);
    EXPECT_EQ(KorvelReadFeed(lasting.data(), lasting.size(), "stable", keys, 1, &release), KORVEL_OK);
}

TYPED_TEST_P(FeedTrust, ReadsOnlyTheLengthGiven)
{
    const std::string feed = SignedFeed(Body(), this->team);
    const std::string key = this->team.PublicKey();
    const char* keys[] = {key.c_str()};
    KorvelRelease release;
    const std::string followed = feed + "Notes: https://elsewhere.example/\n";
    EXPECT_EQ(KorvelReadFeedAt(followed.data(), feed.size(), "stable", keys, 1, Published, &release), KORVEL_OK);
    EXPECT_EQ(KorvelReadFeedAt(followed.data(), followed.size(), "stable", keys, 1, Published, &release),
              KORVEL_FEED_REJECTED);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size() - 1, "stable", keys, 1, Published, &release), KORVEL_OK);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size() - 2, "stable", keys, 1, Published, &release),
              KORVEL_FEED_REJECTED);
}

TYPED_TEST_P(FeedTrust, AcceptsPublicKeyDigitsOfEitherCase)
{
    std::string upper = this->team.PublicKey();
    for (size_t i = 12; i < upper.size(); ++i)
        upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_EQ(Read(SignedFeed(Body(), this->team), {upper}), KORVEL_OK);
}

TYPED_TEST_P(FeedTrust, NoPointOffTheCurveIsTrusted)
{
    // Such a key text has the right form; no system verifies a signature by it.
    const std::string feed = SignedFeed(Body(), this->team);
    for (const std::string& point : {FeedVectors::OffCurvePoint, FeedVectors::Zero + FeedVectors::Zero}) {
        EXPECT_EQ(Read(feed, {"korvel-p256:" + point}), KORVEL_FEED_REJECTED) << point;
        EXPECT_EQ(Read(feed, {"korvel-p256:" + point, this->team.PublicKey()}), KORVEL_OK) << point;
    }
}

TYPED_TEST_P(FeedTrust, BadArgumentsAreNoFeedVerdict)
{
    const std::string feed = SignedFeed(Body(), this->team);
    const std::string key = this->team.PublicKey();
    const std::vector<std::vector<std::string>> badKeys = {
        {},
        {key, key.substr(0, key.size() - 1)},
        {"Korvel-p256:" + key.substr(12)},
        {key + " "},
        {""},
    };
    for (const auto& keys : badKeys)
        EXPECT_EQ(Read(feed, keys), KORVEL_BAD_ARGUMENT) << (keys.empty() ? "no key" : keys.back());

    const char* keys[] = {key.c_str()};
    KorvelRelease release;
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "stable", nullptr, 1, Published, &release),
              KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "stable", keys, -1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(nullptr, 0, "stable", keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), nullptr, keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "Stable", keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "", keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "stable", keys, 1, Published, nullptr), KORVEL_BAD_ARGUMENT);
}

REGISTER_TYPED_TEST_SUITE_P(FeedTrust,
    AcceptsAFeedSignedByTheTrustedKey,
    RefusesEveryByteChangedBeforeTheSignatureLine,
    RefusesChangesThatKeepTheFormat,
    RefusesAChangedSignature,
    TheKeyIdChoosesTheTrustedKey,
    RefusesTheKeyOfAnotherProduct,
    RefusesAnotherChannel,
    ExpiresOnceTheClockReachesExpires,
    ReadFeedUsesTheSystemClock,
    ReadsOnlyTheLengthGiven,
    AcceptsPublicKeyDigitsOfEitherCase,
    NoPointOffTheCurveIsTrusted,
    BadArgumentsAreNoFeedVerdict);

// Fixed signatures made by another implementation; the type parameter only names the back end.
template <class Key>
class FeedVectorsOf : public testing::Test {};
TYPED_TEST_SUITE_P(FeedVectorsOf);

TYPED_TEST_P(FeedVectorsOf, TheBackEndJudgesTheFixedSignatures)
{
    for (const auto& test : FeedVectors::SignatureCases()) {
        const auto point = FeedVectors::Bytes(test.point);
        const auto digest = FeedVectors::Bytes(test.digest);
        const auto signature = FeedVectors::Bytes(test.signature);
        EXPECT_EQ(KorvelVerifyP256(point.data(), digest.data(), signature.data()) != 0, test.valid) << test.why;
    }
}

TYPED_TEST_P(FeedVectorsOf, ReadsTheFixedFeed)
{
    const std::string& feed = FeedVectors::SignedFeed;
    EXPECT_EQ(Read(feed, {FeedVectors::PublicKey}, FeedVectors::SignedFeedPublished), KORVEL_OK);
    EXPECT_EQ(Read(feed, {FeedVectors::PublicKey}, FeedVectors::SignedFeedExpires), KORVEL_FEED_REJECTED);
    // s as n - s: the same signature to ECDSA, accepted as the system verifies it.
    std::string highS = feed;
    highS.replace(highS.find(FeedVectors::S), 64, FeedVectors::HighS);
    EXPECT_EQ(Read(highS, {FeedVectors::PublicKey}, FeedVectors::SignedFeedPublished), KORVEL_OK);
    std::string sAsOrder = feed;
    sAsOrder.replace(sAsOrder.find(FeedVectors::S), 64, FeedVectors::Order);
    EXPECT_EQ(Read(sAsOrder, {FeedVectors::PublicKey}, FeedVectors::SignedFeedPublished), KORVEL_FEED_REJECTED);
}

TYPED_TEST_P(FeedVectorsOf, KeyIdIsTheStartOfThePointsSha256)
{
    unsigned char keyId[8];
    ASSERT_TRUE(KorvelFeedKeyId(FeedVectors::Bytes(FeedVectors::Point).data(), keyId));
    EXPECT_EQ(Hex(keyId, 8), "617fba34f1b7decf");
    unsigned char digest[32];
    ASSERT_TRUE(KorvelSha256("abc", 3, digest));
    EXPECT_EQ(Hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

REGISTER_TYPED_TEST_SUITE_P(FeedVectorsOf, TheBackEndJudgesTheFixedSignatures, ReadsTheFixedFeed,
                            KeyIdIsTheStartOfThePointsSha256);

} // namespace FeedTrustCases
