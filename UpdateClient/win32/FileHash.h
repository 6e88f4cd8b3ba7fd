/* SHA-256 by the system's CNG (BCrypt) hash functions: of whatever a feeder gives, and of a whole file. */
#ifndef KORVEL_FILE_HASH_H
#define KORVEL_FILE_HASH_H

#include "Checksum.h"

#include <windows.h>

#include <bcrypt.h>

/* Gives the hash its bytes (by BCryptHashData); 0 when reading or hashing fails. */
typedef int (*KorvelHashFeeder)(BCRYPT_HASH_HANDLE hash, void* source);

/* SHA-256 of what feed gives from source; 0 on failure. */
int KorvelSha256Of(KorvelHashFeeder feed, void* source, unsigned char digest[KORVEL_SHA256_SIZE]);

/* Reads the open file from its start to its end through buffer (bufferSize bytes) and hashes it;
 * 0 when reading or hashing fails. */
int KorvelHashFile(HANDLE file, unsigned char* buffer, DWORD bufferSize, unsigned char digest[KORVEL_SHA256_SIZE]);

#endif
