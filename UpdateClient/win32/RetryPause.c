#include "RetryPause.h"

#include "Response.h"

#include <bcrypt.h>

int KorvelPauseBeforeRetry(unsigned retry, HANDLE cancel)
{
    unsigned short jitter = 0x8000; /* the middle, should the system have no random numbers */
    DWORD pause;
    BCryptGenRandom(NULL, (PUCHAR)&jitter, sizeof jitter, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    pause = KorvelRetryPauseMs(retry, jitter);
    if (cancel == NULL) {
        Sleep(pause);
        return 1;
    }
    return WaitForSingleObject(cancel, pause) == WAIT_TIMEOUT;
}
