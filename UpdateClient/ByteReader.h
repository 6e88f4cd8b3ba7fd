/* Bounds-checked little-endian reads over a file's bytes, shared by the checks that read an
 * executable's headers. */
#ifndef KORVEL_BYTE_READER_H
#define KORVEL_BYTE_READER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorvelBytes {
    const unsigned char* data;
    uint64_t size;
} KorvelBytes;

/* 1 when length bytes from offset lie within bytes, without overflow. */
int KorvelWithin(KorvelBytes bytes, uint64_t offset, uint64_t length);

/* Read at an offset the caller has checked with KorvelWithin. */
uint16_t KorvelRead16(KorvelBytes bytes, uint64_t offset);
uint32_t KorvelRead32(KorvelBytes bytes, uint64_t offset);

#ifdef __cplusplus
}
#endif

#endif
