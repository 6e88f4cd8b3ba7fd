#include "Rollout.h"

#include <string.h>

size_t KorvelRolloutSeed(const char* machineId, const char* version, char* out, size_t capacity)
{
    const size_t idLength = strlen(machineId), versionLength = strlen(version);
    /* "<machine id>\n<version>": a line break cannot occur in either, so no two pairs share a seed. */
    if (idLength + 1 + versionLength >= capacity)
        return 0;
    memcpy(out, machineId, idLength);
    out[idLength] = '\n';
    memcpy(out + idLength + 1, version, versionLength);
    out[idLength + 1 + versionLength] = '\0';
    return idLength + 1 + versionLength;
}

unsigned KorvelRolloutBucket(const unsigned char seedDigest[32])
{
    unsigned long long value = 0;
    int i;
    for (i = 0; i < 8; ++i)
        value = (value << 8) | seedDigest[i];
    return (unsigned)(value % KORVEL_ROLLOUT_BUCKETS);
}

int KorvelRolloutOffers(const KorvelRelease* release, int userAsked, unsigned bucket, long long nowUnix)
{
    long long elapsed;
    if (release->critical || userAsked || release->rolloutHours == 0)
        return 1;
    if (nowUnix < release->publishedUnix)
        return 0;
    elapsed = nowUnix - release->publishedUnix;
    /* elapsed / (H hours) >= bucket / 100, multiplied out: exact in whole seconds. */
    return elapsed * (long long)KORVEL_ROLLOUT_BUCKETS >= (long long)bucket * release->rolloutHours * 3600;
}
