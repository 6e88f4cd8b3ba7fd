// The feed's trust through OpenSSL: signatures by keys made here, the trusted keys, the channel and
// the expiry, and the fixed signatures that the CNG back end is held to as well.
#include "FeedVectors.h"
#include "ReadFeed.h"
#include "crypto/FeedVerify.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

// A P-256 key pair made for the test, signing as the publishing tool does.
class TestKey {
public:
    TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free)
    {
        unsigned char encoded[65];
        size_t length = 0;
        if (!key_ || EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded,
                                                     &length) != 1 ||
            length != 65 || encoded[0] != 0x04)
            throw std::runtime_error("no test key");
        std::memcpy(point_, encoded + 1, 64);
        KorvelFeedKeyId(point_, keyId_);
    }

    std::string PublicKey() const { return "korvel-p256:" + Hex(point_, 64); }
    const unsigned char* KeyId() const { return keyId_; }

    std::string Sign(const std::string& body) const
    {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char der[80];
        size_t length = sizeof der;
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), der, &length, reinterpret_cast<const unsigned char*>(body.data()),
                           body.size()) != 1)
            throw std::runtime_error("signing failed");
        const unsigned char* at = der;
        std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)> signature(d2i_ECDSA_SIG(nullptr, &at, long(length)),
                                                                   ECDSA_SIG_free);
        unsigned char rs[64];
        BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), rs, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), rs + 32, 32);
        return Hex(rs, 64);
    }

    // The feed: body, then its signature line naming the key named.
    std::string SignedFeed(const std::string& body, const TestKey& named) const
    {
        return body + "Signature: " + Hex(named.KeyId(), 8) + " " + Sign(body) + "\n";
    }
    std::string SignedFeed(const std::string& body) const { return SignedFeed(body, *this); }

private:
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
    unsigned char point_[64];
    unsigned char keyId_[8];
};

std::string Body(const std::string& channel = "stable", const std::string& expires = "2027-03-12T00:00:00Z",
                 const std::string& published = "2026-12-12T10:00:00Z")
{
    return "Korvel-Feed: 1\nProduct: Korvel 8\nChannel: " + channel +
           "\nVersion: 8.1.0.0\nFile: Korvel8-8.1.0.0.exe\nSize: 1234567\n"
           "Sha256: 0f3a5c7e9b1d2f4068a0c2e4f6081a3c5e7092b4d6f8a0c2e4f6081a3c5e7092\n"
           "Published: " + published + "\nRollout-Hours: 48\nCritical: no\n" +
           (expires.empty() ? "" : "Expires: " + expires + "\n") + "Notes: https://example.com/korvel/8.1\n";
}

const long long Published = 1797069600;
const long long Expires = 1804809600;

KorvelStatus Read(const std::string& feed, const std::vector<std::string>& keys, long long now = Published,
                  const char* channel = "stable", KorvelRelease* release = nullptr)
{
    std::vector<const char*> texts;
    for (const std::string& key : keys)
        texts.push_back(key.c_str());
    KorvelRelease own;
    return KorvelReadFeedAt(feed.data(), feed.size(), channel, texts.data(), int(texts.size()), now,
                            release ? release : &own);
}

class FeedSignature : public testing::Test {
protected:
    TestKey team, successor, otherProduct;
};

TEST_F(FeedSignature, AcceptsAFeedSignedByTheTrustedKey)
{
    KorvelRelease release;
    ASSERT_EQ(Read(team.SignedFeed(Body()), {team.PublicKey()}, Published, "stable", &release), KORVEL_OK);
    EXPECT_STREQ(release.version, "8.1.0.0");
    EXPECT_EQ(release.size, 1234567u);
    EXPECT_STREQ(release.fileUrl, "Korvel8-8.1.0.0.exe");
    EXPECT_STREQ(release.notesUrl, "https://example.com/korvel/8.1");
    EXPECT_EQ(release.expiresUnix, Expires);
    EXPECT_EQ(release.rolloutHours, 48u);
}

TEST_F(FeedSignature, RefusesEveryByteChangedBeforeTheSignatureLine)
{
    const std::string body = Body();
    const std::string feed = team.SignedFeed(body);
    for (size_t at = 0; at < body.size(); ++at) {
        std::string changed = feed;
        changed[at] = changed[at] == '0' ? '1' : (changed[at] == 'a' ? 'b' : (changed[at] == '1' ? '2' : '0'));
        EXPECT_EQ(Read(changed, {team.PublicKey()}), KORVEL_FEED_REJECTED) << "byte " << at;
    }
}

TEST_F(FeedSignature, RefusesChangesThatKeepTheFormat)
{
    // Each still a well-formed feed: only the signature refuses it.
    const std::pair<std::string, std::string> changes[] = {
        {"Version: 8.1.0.0", "Version: 9.1.0.0"}, {"Size: 1234567", "Size: 1234568"},
        {"Sha256: 0f3a", "Sha256: 1f3a"},         {"Critical: no\n", "Critical: no\r\n"},
        {"korvel/8.1", "korvel/8.2"},             {"File: Korvel8-8.1.0.0.exe", "File: Evil-8.1.0.0.exe"},
    };
    const std::string feed = team.SignedFeed(Body());
    for (const auto& [from, to] : changes) {
        std::string changed = feed;
        changed.replace(changed.find(from), from.size(), to);
        KorvelFeedContent content;
        ASSERT_TRUE(KorvelParseFeed(changed.data(), changed.size(), &content)) << to;
        EXPECT_EQ(Read(changed, {team.PublicKey()}), KORVEL_FEED_REJECTED) << to;
    }
}

TEST_F(FeedSignature, RefusesAChangedSignature)
{
    const std::string feed = team.SignedFeed(Body());
    const size_t signature = feed.size() - 129;
    for (size_t at : {signature, signature + 31, signature + 64, signature + 127}) {
        std::string changed = feed;
        changed[at] = changed[at] == '0' ? '8' : '0';
        EXPECT_EQ(Read(changed, {team.PublicKey()}), KORVEL_FEED_REJECTED) << "digit " << at - signature;
    }
}

TEST_F(FeedSignature, TheKeyIdChoosesTheTrustedKey)
{
    const std::vector<std::string> both = {team.PublicKey(), successor.PublicKey()};
    // Moving to a new key: the application trusts both, the feed is signed by the new one.
    EXPECT_EQ(Read(successor.SignedFeed(Body()), both), KORVEL_OK);
    EXPECT_EQ(Read(team.SignedFeed(Body()), both), KORVEL_OK);
    EXPECT_EQ(Read(successor.SignedFeed(Body()), {team.PublicKey()}), KORVEL_FEED_REJECTED);
    // Signed by one trusted key, naming the other.
    EXPECT_EQ(Read(successor.SignedFeed(Body(), team), both), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(team.SignedFeed(Body(), successor), both), KORVEL_FEED_REJECTED);
}

TEST_F(FeedSignature, RefusesTheKeyOfAnotherProduct)
{
    EXPECT_EQ(Read(otherProduct.SignedFeed(Body()), {team.PublicKey()}), KORVEL_FEED_REJECTED);
    // Naming the trusted key does not help.
    EXPECT_EQ(Read(otherProduct.SignedFeed(Body(), team), {team.PublicKey()}), KORVEL_FEED_REJECTED);
    // Another product's feed, even signed by the trusted key, is not a Korvel 8 feed.
    std::string otherBody = Body();
    otherBody.replace(otherBody.find("Korvel 8"), 8, "Korvel 9");
    EXPECT_EQ(Read(team.SignedFeed(otherBody), {team.PublicKey()}), KORVEL_FEED_REJECTED);
}

TEST_F(FeedSignature, RefusesAnotherChannel)
{
    EXPECT_EQ(Read(team.SignedFeed(Body("beta")), {team.PublicKey()}, Published, "stable"), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(team.SignedFeed(Body("stable")), {team.PublicKey()}, Published, "stable-2"), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(team.SignedFeed(Body("beta")), {team.PublicKey()}, Published, "beta"), KORVEL_OK);
}

TEST_F(FeedSignature, ExpiresOnceTheClockReachesExpires)
{
    const std::string feed = team.SignedFeed(Body());
    EXPECT_EQ(Read(feed, {team.PublicKey()}, Published - 86400), KORVEL_OK); // published later: still valid
    EXPECT_EQ(Read(feed, {team.PublicKey()}, Expires - 1), KORVEL_OK);
    EXPECT_EQ(Read(feed, {team.PublicKey()}, Expires), KORVEL_FEED_REJECTED);
    EXPECT_EQ(Read(team.SignedFeed(Body("stable", "")), {team.PublicKey()}, 253402300799), KORVEL_OK);
}

TEST_F(FeedSignature, ReadFeedUsesTheSystemClock)
{
    const std::string key = team.PublicKey();
    const char* keys[] = {key.c_str()};
    KorvelRelease release;
    const std::string expired = team.SignedFeed(Body("stable", "2021-01-01T00:00:00Z", "2020-01-01T00:00:00Z"));
    EXPECT_EQ(KorvelReadFeed(expired.data(), expired.size(), "stable", keys, 1, &release), KORVEL_FEED_REJECTED);
    const std::string lasting = team.SignedFeed(Body("stable", "9999-12-31T23:59:59Z"));
    EXPECT_EQ(KorvelReadFeed(lasting.data(), lasting.size(), "stable", keys, 1, &release), KORVEL_OK);
}

TEST_F(FeedSignature, ReadsOnlyTheLengthGiven)
{
    const std::string feed = team.SignedFeed(Body());
    const std::string key = team.PublicKey();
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

TEST_F(FeedSignature, AcceptsPublicKeyDigitsOfEitherCase)
{
    std::string upper = team.PublicKey();
    for (size_t i = 12; i < upper.size(); ++i)
        upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_EQ(Read(team.SignedFeed(Body()), {upper}), KORVEL_OK);
}

TEST_F(FeedSignature, BadArgumentsAreNoFeedVerdict)
{
    const std::string feed = team.SignedFeed(Body());
    const std::string key = team.PublicKey();
    const std::string offCurve = "korvel-p256:" + FeedVectors::OffCurvePoint;
    const std::vector<std::vector<std::string>> badKeys = {
        {},
        {"korvel-p256:" + FeedVectors::Zero + FeedVectors::Zero},
        {offCurve},
        {key, offCurve},
        {key.substr(0, key.size() - 1)},
        {"Korvel-p256:" + key.substr(12)},
        {key + " "},
        {""},
    };
    for (const auto& keys : badKeys)
        EXPECT_EQ(Read(feed, keys), KORVEL_BAD_ARGUMENT) << (keys.empty() ? "no key" : keys.back());

    const char* keys[] = {key.c_str()};
    KorvelRelease release;
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "stable", nullptr, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "stable", keys, -1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(nullptr, 0, "stable", keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), nullptr, keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "Stable", keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "", keys, 1, Published, &release), KORVEL_BAD_ARGUMENT);
    EXPECT_EQ(KorvelReadFeedAt(feed.data(), feed.size(), "stable", keys, 1, Published, nullptr), KORVEL_BAD_ARGUMENT);
}

TEST(FeedVectors, OpenSslJudgesTheFixedSignatures)
{
    for (const auto& test : FeedVectors::SignatureCases()) {
        const auto point = FeedVectors::Bytes(test.point);
        const auto digest = FeedVectors::Bytes(test.digest);
        const auto signature = FeedVectors::Bytes(test.signature);
        EXPECT_EQ(KorvelVerifyP256(point.data(), digest.data(), signature.data()) != 0, test.valid) << test.why;
    }
    EXPECT_TRUE(KorvelIsP256Point(FeedVectors::Bytes(FeedVectors::Point).data()));
    EXPECT_FALSE(KorvelIsP256Point(FeedVectors::Bytes(FeedVectors::OffCurvePoint).data()));
    EXPECT_FALSE(KorvelIsP256Point(FeedVectors::Bytes(FeedVectors::Zero + FeedVectors::Zero).data()));
}

TEST(FeedVectors, ReadsTheFixedFeed)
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

TEST(FeedVectors, KeyIdIsTheStartOfThePointsSha256)
{
    unsigned char keyId[8];
    ASSERT_TRUE(KorvelFeedKeyId(FeedVectors::Bytes(FeedVectors::Point).data(), keyId));
    EXPECT_EQ(Hex(keyId, 8), "617fba34f1b7decf");
    unsigned char digest[32];
    ASSERT_TRUE(KorvelSha256("abc", 3, digest));
    EXPECT_EQ(Hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
