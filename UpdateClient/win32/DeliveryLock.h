/* Deliveries into one folder, by any process of the user's session, one at a time. */
#ifndef KORVEL_DELIVERY_LOCK_H
#define KORVEL_DELIVERY_LOCK_H

#include <windows.h>

/* Waits until no other delivery into the executable's folder runs, up to 60 seconds, and returns
 * the lock; NULL when that time passed or there is no lock to be had. */
HANDLE KorvelLockDeliveries(void);

void KorvelUnlockDeliveries(HANDLE lock);

#endif
