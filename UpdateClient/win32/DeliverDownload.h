/* A whole download becomes Korvel8.Exe.new: checked, then renamed through the handle that wrote
 * it, with the guarantees of KorvelDeliverUpdate. */
#ifndef KORVEL_DELIVER_DOWNLOAD_H
#define KORVEL_DELIVER_DOWNLOAD_H

#include "Checksum.h"
#include "KorvelUpdate.h"
#include "PartialDownload.h"

/* Checks the partial download, open since before its first byte was hashed so that no one else
 * could write it, against the release: its size and SHA-256 (digest, the hash of its bytes as they
 * were written; null to hash the file now) (KORVEL_CHECKSUM_MISMATCH), a complete executable of the
 * running one's machine type with the release's version as its own (KORVEL_NOT_AN_EXECUTABLE). A
 * file that fails is removed; one that passes is renamed onto Korvel8.Exe.new through its handle
 * (KORVEL_WRITE_FAILED, and kept, when that is refused). The handle is closed in every case. */
KorvelStatus KorvelDeliverDownload(KorvelPartialDownload* partial, const KorvelRelease* release,
                                   const unsigned char* digest);

#endif
