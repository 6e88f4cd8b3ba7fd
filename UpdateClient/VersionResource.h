/* The version of an executable as its version resource states it: the four 16-bit parts of the
 * fixed file version (VS_FIXEDFILEINFO), not the text strings beside it. A pure function over the
 * file's bytes, so that it is tested and fuzzed on any host. */
#ifndef KORVEL_VERSION_RESOURCE_H
#define KORVEL_VERSION_RESOURCE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KorvelVersionVerdict {
    KORVEL_VERSION_FOUND = 0,
    KORVEL_VERSION_NOT_AN_IMAGE,  /* no readable MZ and PE headers */
    KORVEL_VERSION_NO_RESOURCE,   /* no version resource (RT_VERSION, name 1) */
    KORVEL_VERSION_DAMAGED        /* a resource table or the version resource is cut short or malformed */
} KorvelVersionVerdict;

/* image: the whole file, size bytes. On KORVEL_VERSION_FOUND version holds the file version's four
 * parts, most significant first ("8.1.0.0" is 8, 1, 0, 0). */
KorvelVersionVerdict KorvelReadFileVersion(const unsigned char* image, size_t size, uint16_t version[4]);

#ifdef __cplusplus
}
#endif

#endif
