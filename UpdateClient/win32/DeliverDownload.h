/* A whole download becomes Korvel8.Exe.new: checked, then renamed through the handle that checked
 * it, with the guarantees of KorvelDeliverUpdate. */
#ifndef KORVEL_DELIVER_DOWNLOAD_H
#define KORVEL_DELIVER_DOWNLOAD_H

#include "KorvelUpdate.h"
#include "PartialDownload.h"

/* Checks the closed partial download against the release: its size and SHA-256
 * (KORVEL_CHECKSUM_MISMATCH), a complete executable of the running one's machine type with the
 * release's version as its own (KORVEL_NOT_AN_EXECUTABLE). A file that fails is removed; one that
 * passes is renamed onto Korvel8.Exe.new (KORVEL_WRITE_FAILED, and kept, when that is refused). */
KorvelStatus KorvelDeliverDownload(const KorvelPartialDownload* partial, const KorvelRelease* release);

#endif
