/* This machine's phased-rollout bucket for a version (see Rollout.h). */
#ifndef KORVEL_MACHINE_BUCKET_H
#define KORVEL_MACHINE_BUCKET_H

/* From the SHA-256 of the machine's MachineGuid and the version; the last bucket when the
 * MachineGuid cannot be read. */
unsigned KorvelMachineBucket(const char* version);

/* The system clock as seconds since 1970, UTC. */
long long KorvelUnixNow(void);

#endif
