/* Phased rollout: a release reaches the machines in turn over its Rollout-Hours, so that a fault
 * found in the first hours reaches few of them. Each machine has a bucket 0..99 of its own for each
 * version; nothing is stored and nothing about the machine is sent. Pure functions. */
#ifndef KORVEL_ROLLOUT_H
#define KORVEL_ROLLOUT_H

#include "KorvelUpdate.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEL_ROLLOUT_BUCKETS 100u
/* The bucket of a machine whose identity cannot be read: offered last, once the rollout is over. */
#define KORVEL_ROLLOUT_LAST_BUCKET (KORVEL_ROLLOUT_BUCKETS - 1u)

/* The text whose SHA-256 gives the bucket: the machine's identity and the version, so that the
 * first machines differ from version to version. Its length, or 0 when it does not fit. */
size_t KorvelRolloutSeed(const char* machineId, const char* version, char* out, size_t capacity);

/* The bucket that the seed's SHA-256 stands for: its first eight bytes, big-endian, modulo 100. */
unsigned KorvelRolloutBucket(const unsigned char seedDigest[32]);

/* 1 when the release is offered to a machine of this bucket at nowUnix: at once when it is
 * critical, the user asked, or it has no Rollout-Hours; otherwise once the time since Published
 * reaches bucket/100 of Rollout-Hours, and never while the clock reads earlier than Published. */
int KorvelRolloutOffers(const KorvelRelease* release, int userAsked, unsigned bucket, long long nowUnix);

#ifdef __cplusplus
}
#endif

#endif
