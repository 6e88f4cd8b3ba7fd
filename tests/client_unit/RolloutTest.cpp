// Phased rollout: which machines are offered a release when, by their bucket.
#include "Rollout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const long long Published = 1797069600; // 2026-12-12T10:00:00Z
const long long Hour = 3600;

KorvelRelease Phased(unsigned hours)
{
    KorvelRelease release = {};
    release.publishedUnix = Published;
    release.rolloutHours = hours;
    return release;
}

struct Moment {
    unsigned bucket;
    long long sincePublished; // seconds
    int offered;
};

TEST(Rollout, BucketsAreOfferedAtTheirShareOfTheHours)
{
    const KorvelRelease release = Phased(48);
    const Moment moments[] = {
        {0, 0, 1},                       // the first bucket at once
        {0, -1, 0},                      // but not before Published
        {1, 48 * Hour / 100 - 1, 0},     // 28.8 minutes for each bucket
        {1, 48 * Hour / 100, 1},
        {50, 24 * Hour - 1, 0},
        {50, 24 * Hour, 1},
        {99, 99 * 48 * Hour / 100 - 1, 0},
        {99, 99 * 48 * Hour / 100, 1},
        {99, 48 * Hour, 1},
        {99, 10 * 365 * 24 * Hour, 1},   // long after the rollout
    };
    for (const Moment& moment : moments)
        EXPECT_EQ(KorvelRolloutOffers(&release, 0, moment.bucket, Published + moment.sincePublished),
                  moment.offered)
            << "bucket " << moment.bucket << " at " << moment.sincePublished << " s";
}

TEST(Rollout, AClockBeforePublishedOffersNothingWhilePhasing)
{
    const KorvelRelease release = Phased(1);
    for (unsigned bucket : {0u, 1u, 99u}) {
        EXPECT_FALSE(KorvelRolloutOffers(&release, 0, bucket, Published - 1));
        EXPECT_FALSE(KorvelRolloutOffers(&release, 0, bucket, 0));
    }
}

TEST(Rollout, CriticalUserAskedAndNoHoursSkipThePhasing)
{
    KorvelRelease critical = Phased(8760);
    critical.critical = 1;
    const KorvelRelease unphased = Phased(0);
    const KorvelRelease phased = Phased(8760);
    // Even with a clock before Published: nothing holds these back.
    for (long long now : {Published - 100 * Hour, Published, Published + 1}) {
        EXPECT_TRUE(KorvelRolloutOffers(&critical, 0, 99, now)) << now;
        EXPECT_TRUE(KorvelRolloutOffers(&unphased, 0, 99, now)) << now;
        EXPECT_TRUE(KorvelRolloutOffers(&phased, 1, 99, now)) << now;
        EXPECT_FALSE(KorvelRolloutOffers(&phased, 0, 99, now)) << now;
    }
}

TEST(Rollout, TheLongestRolloutHasNoOverflow)
{
    const KorvelRelease release = Phased(8760);
    EXPECT_FALSE(KorvelRolloutOffers(&release, 0, 99, Published + 99 * 8760 * Hour / 100 - 1));
    EXPECT_TRUE(KorvelRolloutOffers(&release, 0, 99, Published + 99 * 8760 * Hour / 100));
    // A time in the year 9999.
    EXPECT_TRUE(KorvelRolloutOffers(&release, 0, 99, 253402300799LL));
}

TEST(Rollout, TheBucketIsTheDigestsFirstEightBytesModulo100)
{
    unsigned char digest[32] = {};
    EXPECT_EQ(KorvelRolloutBucket(digest), 0u);
    digest[7] = 99;
    EXPECT_EQ(KorvelRolloutBucket(digest), 99u);
    digest[7] = 100;
    EXPECT_EQ(KorvelRolloutBucket(digest), 0u);
    // 2^56 = 72057594037927936, which is 36 modulo 100: the first byte counts as the highest.
    digest[7] = 0;
    digest[0] = 1;
    EXPECT_EQ(KorvelRolloutBucket(digest), 36u);
    // Bytes from the ninth on do not count.
    for (int i = 8; i < 32; ++i)
        digest[i] = 0xff;
    EXPECT_EQ(KorvelRolloutBucket(digest), 36u);
    // All ones: 18446744073709551615 modulo 100.
    for (int i = 0; i < 8; ++i)
        digest[i] = 0xff;
    EXPECT_EQ(KorvelRolloutBucket(digest), 15u);
}

TEST(Rollout, TheSeedJoinsMachineAndVersion)
{
    char seed[64];
    const std::string guid = "6c1f2a52-4f5e-4b8a-9c3d-0123456789ab";
    ASSERT_EQ(KorvelRolloutSeed(guid.c_str(), "8.1.0.0", seed, sizeof seed), guid.size() + 8);
    EXPECT_EQ(std::string(seed), guid + "\n8.1.0.0");
    // Exactly full with its terminating zero, and one too long.
    EXPECT_EQ(KorvelRolloutSeed("abc", "1.2", seed, 8), 7u);
    EXPECT_EQ(KorvelRolloutSeed("abcd", "1.2", seed, 8), 0u);
}

} // namespace
