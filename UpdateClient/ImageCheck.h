/* Whether a file may become Korvel8.Exe.new: a complete Windows application image of a given machine
 * type, one that the loader would start. Pure functions over bytes, so that they are tested and
 * fuzzed on any host. */
#ifndef KORVEL_IMAGE_CHECK_H
#define KORVEL_IMAGE_CHECK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every header the check reads must lie within this many bytes at the start of the file. */
#define KORVEL_IMAGE_HEAD_SIZE 65536u

typedef enum KorvelImageVerdict {
    KORVEL_IMAGE_ACCEPTED = 0,
    KORVEL_IMAGE_NO_MZ,                /* no "MZ" at the start */
    KORVEL_IMAGE_HEADERS_OUTSIDE,      /* a header lies beyond the end of the file or of the head */
    KORVEL_IMAGE_NO_PE_SIGNATURE,      /* no "PE\0\0" where the MZ header points */
    KORVEL_IMAGE_OTHER_MACHINE,        /* built for another machine type */
    KORVEL_IMAGE_NOT_EXECUTABLE,       /* not marked as an executable image */
    KORVEL_IMAGE_DLL,                  /* a DLL */
    KORVEL_IMAGE_BAD_OPTIONAL_HEADER,  /* optional header too small or of an unknown kind */
    KORVEL_IMAGE_NO_SECTIONS,          /* no section at all */
    KORVEL_IMAGE_SECTION_OUTSIDE,      /* a section's raw data reaches beyond the end of the file */
    KORVEL_IMAGE_CERTIFICATES_OUTSIDE, /* the certificate table reaches beyond the end of the file */
    KORVEL_IMAGE_MAGIC_NOT_FOR_MACHINE, /* PE32+ for a 32-bit machine type, or PE32 for a 64-bit one */
    KORVEL_IMAGE_NOT_AN_APPLICATION,   /* a subsystem other than Windows GUI or console (a driver, EFI) */
    KORVEL_IMAGE_SYMBOLS_OUTSIDE       /* the COFF symbol table, with its string table's length, reaches
                                          beyond the end of the file */
} KorvelImageVerdict;

/* head: the first headSize bytes of the file (the whole file when it is smaller than
 * KORVEL_IMAGE_HEAD_SIZE); fileSize: the size of the whole file; machine: the machine type that
 * the image must have (0x14c for 32-bit x86; 0x8664 and 0xaa64 are the 64-bit ones, PE32+). */
KorvelImageVerdict KorvelCheckImage(const unsigned char* head, size_t headSize, uint64_t fileSize,
                                    uint16_t machine);

/* The machine type in the headers of an image, 0 when they cannot be read. */
uint16_t KorvelImageMachine(const unsigned char* head, size_t headSize);

#ifdef __cplusplus
}
#endif

#endif
