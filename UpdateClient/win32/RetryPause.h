/* The pause before a request is tried again. */
#ifndef KORVEL_RETRY_PAUSE_H
#define KORVEL_RETRY_PAUSE_H

#include <windows.h>

/* Waits before try number retry (1 to KORVEL_RETRIES), with jitter from the system's random
 * numbers. cancel (may be null) ends the wait early: 0 then, 1 after a whole pause. */
int KorvelPauseBeforeRetry(unsigned retry, HANDLE cancel);

#endif
