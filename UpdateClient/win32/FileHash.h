/* SHA-256 of a whole file by the system's CNG (BCrypt) hash functions. */
#ifndef KORVEL_FILE_HASH_H
#define KORVEL_FILE_HASH_H

#include "Checksum.h"

#include <windows.h>

/* Reads the open file from its start to its end through buffer (bufferSize bytes) and hashes it;
 * 0 when reading or hashing fails. */
int KorvelHashFile(HANDLE file, unsigned char* buffer, DWORD bufferSize, unsigned char digest[KORVEL_SHA256_SIZE]);

#endif
