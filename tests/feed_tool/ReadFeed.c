/* What the update library makes of a feed: read_feed FEED CHANNEL PUBLIC-KEY...
 * Prints the status's number and text, and on KORVEL_OK the release; exits 0 only on KORVEL_OK. */
#include "KorvelUpdate.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    static char text[65536];
    size_t length;
    KorvelRelease release;
    KorvelStatus status;
    FILE* file;
    if (argc < 4) {
        fprintf(stderr, "usage: read_feed FEED CHANNEL PUBLIC-KEY...\n");
        return 2;
    }
    file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 2;
    }
    length = fread(text, 1, sizeof text, file);
    fclose(file);
    status = KorvelReadFeed(text, length, argv[2], (const char* const*)(argv + 3), argc - 3, &release);
    printf("status %d: %s\n", (int)status, KorvelStatusText(status));
    if (status != KORVEL_OK)
        return 1;
    printf("version %s\nsize %llu\nsha256 %s\nfile %s\nnotes %s\ncritical %d\npublished %lld\nexpires %lld\n"
           "rollout %u\n",
           release.version, release.size, release.sha256, release.fileUrl, release.notesUrl, release.critical,
           release.publishedUnix, release.expiresUnix, release.rolloutHours);
    return 0;
}
