/* The application's side of a Korvel 8 update: hold the running executable, deliver the new
 * version beside it as Korvel8.Exe.new, and hand over to Updater.exe.
 *
 * Call in this order:
 *   1. KorvelHoldOwnExecutable() once at start, so that Updater.exe waits while the application runs.
 *   2. KorvelDeliverUpdateW (or KorvelDeliverUpdate) with the downloaded file and its SHA-256 once
 *      the new version is downloaded; or, from a signed feed, KorvelCheckForUpdate and
 *      KorvelDownloadUpdate, which find, download, check and deliver it themselves.
 *   3. KorvelStartUpdater(1) and then exit at once, without showing anything more: Updater.exe waits
 *      for this process to end, installs the new version and starts it.
 * KorvelRestartApplication() starts the application again the same way: the version delivered if an
 * update is pending, otherwise the running one.
 *
 * The library names files by their wide paths: the hold and the delivery work in a folder of any
 * name and length; the hand-over needs a folder the updater can name (see KorvelStartUpdater).
 * Texts are English ASCII. Every function may be called from any thread and any process: deliveries
 * into one folder take turns. */
#ifndef KORVEL_UPDATE_H
#define KORVEL_UPDATE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KorvelStatus {
    KORVEL_OK = 0,
    KORVEL_NOT_FOUND,          /* the downloaded file cannot be opened or read */
    KORVEL_NOT_AN_EXECUTABLE,  /* not a complete Windows executable of the running one's machine type */
    KORVEL_CHECKSUM_MISMATCH,  /* its SHA-256 is not the expected one */
    KORVEL_BAD_ARGUMENT,       /* a null path, or a checksum that is not 64 hexadecimal digits */
    KORVEL_WRITE_FAILED,       /* Korvel8.Exe.new could not be written beside the executable */
    KORVEL_UPDATER_MISSING,    /* no Updater.exe beside the executable */
    KORVEL_START_FAILED,       /* the updater could not be started */
    KORVEL_FOLDER_NOT_SUPPORTED, /* the updater cannot name the program's folder: install it in a folder
                                    whose name has only ordinary letters */
    KORVEL_NOTHING_PENDING,    /* no Korvel8.Exe.new beside the executable: nothing to install */
    KORVEL_FEED_REJECTED,      /* not a valid release feed, not signed by a trusted key, another
                                  product or channel, or expired */
    KORVEL_NETWORK_FAILED,     /* no connection, a time-out, an HTTP error, too many redirects or one
                                  from https to http: try again later */
    KORVEL_CANCELLED           /* the progress callback asked to stop; the partial download is kept */
} KorvelStatus;

/* One English sentence per status, for a message to the user or a log; never null. */
const char* KorvelStatusText(KorvelStatus status);

/* Opens the application's own executable for reading, sharing reads only, and keeps it open until
 * the process ends: Updater.exe cannot replace the executable while the application runs. Calling
 * it again keeps the one handle. KORVEL_NOT_FOUND when the executable cannot be opened. */
KorvelStatus KorvelHoldOwnExecutable(void);

/* Verifies downloadedFile and puts it beside the running executable as Korvel8.Exe.new, all or
 * nothing: it is copied to a temporary file in that folder, flushed to disk, checked there (a
 * complete Windows executable of the running one's machine type, not a DLL; and its SHA-256 when
 * expectedSha256 is not null: 64 hexadecimal digits, either case) and only then renamed onto
 * Korvel8.Exe.new in one step. The temporary file stays open, shared with no one, from its creation
 * through the check to the rename: the bytes renamed are the bytes checked. On any failure the
 * temporary file is removed and Korvel8.Exe and any earlier Korvel8.Exe.new stay exactly as they
 * were. A replacement of an earlier Korvel8.Exe.new that another program refuses for a moment (a
 * virus scanner reading it) is tried again for up to 5 seconds before KORVEL_WRITE_FAILED. A
 * delivery into the same folder by another thread or process of the user's session is waited for,
 * up to 60 seconds (then KORVEL_WRITE_FAILED); then this one is delivered. A SHA-256 that cannot be
 * computed counts as KORVEL_CHECKSUM_MISMATCH. The downloaded file itself is never changed. */
KorvelStatus KorvelDeliverUpdateW(const wchar_t* downloadedFile, const char* expectedSha256);

/* The same with an 8-bit path, read as the system's ANSI file calls read it (in the ANSI code page,
 * or the OEM one after SetFileApisToOEM). A download folder whose name that code page cannot hold,
 * such as a user's %TEMP% with the user's name in it, needs KorvelDeliverUpdateW. */
KorvelStatus KorvelDeliverUpdate(const char* downloadedFile, const char* expectedSha256);

/* 1 when Korvel8.Exe.new lies beside the executable, 0 otherwise. */
int KorvelUpdatePending(void);

/* Starts Updater.exe from the executable's folder, with that folder as its current directory, to
 * install the Korvel8.Exe.new delivered there. With startApplicationAfterwards non-zero the updater
 * starts the new version once it is installed ("/runaw": should the file vanish before the updater
 * looks, it starts the current version again); with 0 it tells the user that the update is
 * complete instead ("/norun").
 * KORVEL_NOTHING_PENDING, and nothing started, when no Korvel8.Exe.new lies there.
 * KORVEL_FOLDER_NOT_SUPPORTED, and nothing started, when Updater.exe could not name the folder: it
 * names files through the system's 8-bit (ANSI) calls, in the code page it runs with. That is UTF-8,
 * which holds every name, where the system honours the updater's declaration of it (Windows 10
 * version 1903, build 18362, and later, by the version RtlGetVersion reports; a system whose ANSI
 * code page is UTF-8); otherwise the system's ANSI code page, which must hold the folder's path
 * exactly (no "best fit" letters) or else its short (8.3) form. Either way its path must be shorter
 * than MAX_PATH (260) characters.
 * On KORVEL_OK THE APPLICATION MUST EXIT AT ONCE: the updater waits for it to end, and gives up
 * after 20 seconds, asking the user to restart the computer. */
KorvelStatus KorvelStartUpdater(int startApplicationAfterwards);

/* Starts Updater.exe the same way ("/runaw") to start the application again once it has exited.
 * An update pending beside it is installed first, so the version that starts is the delivered one;
 * with none, the running version starts again. KORVEL_FOLDER_NOT_SUPPORTED as above. On KORVEL_OK
 * the application must exit at once. */
KorvelStatus KorvelRestartApplication(void);

/* A release as a signed feed names it (see KorvelReadFeed). */
typedef struct KorvelRelease {
    char version[24];          /* "8.1.0.0" */
    unsigned long long size;
    char sha256[65];
    char fileUrl[2048];        /* File, resolved against the feed's URL by the network calls */
    char notesUrl[2048];       /* "" when none */
    int critical;
    long long publishedUnix, expiresUnix;   /* expiresUnix 0 when none */
    unsigned rolloutHours;     /* 0 when none */
} KorvelRelease;

/* Checks a feed's text: its format, its signature by one of the public keys, its product and channel,
 * and its expiry against the system's clock. On KORVEL_OK fills release (fileUrl and notesUrl as the
 * feed writes them); otherwise leaves it alone. Only feedText[0..length) is read: bytes after it are
 * not part of the feed. Each public key is "korvel-p256:" and the 128 hexadecimal digits of its point,
 * as korvel-feed new-key prints it; the feed's key id names the one that must have signed it, so that
 * a team can move to a new key by shipping a version that trusts both. A feed is never accepted
 * without a valid signature by a trusted key: there is no unsigned mode.
 * KORVEL_BAD_ARGUMENT for no public key, a key text that is not a P-256 public key, a channel that is
 * no channel name (1 to 32 of a-z, 0-9, -) or a null pointer. KORVEL_FEED_REJECTED for everything
 * wrong with the feed. */
KorvelStatus KorvelReadFeed(const char* feedText, size_t length, const char* channel,
                            const char* const* publicKeys, int publicKeyCount, KorvelRelease* release);

/* Where an application looks for its updates: a signed feed on a web server (see KorvelReadFeed). */
typedef struct KorvelFeed {
    const char* url;                  /* https://updates.example.com/korvel/stable.feed */
    const char* channel;              /* the feed must name this channel */
    const char* const* publicKeys;    /* as printed by korvel-feed new-key; any one of them may sign */
    int publicKeyCount;
    int userAsked;                    /* 1: the user asked to check now, so a phased rollout does not hold it back */
} KorvelFeed;

/* Fetches and checks the feed (KorvelReadFeed). *available is 1 when its version is newer than the
 * running executable's own FileVersion and applies to this machine now (phased rollout); then
 * release is filled. release is filled whenever the feed was accepted, so that the application can
 * say what exists; a version equal to or lower than the running one is never offered.
 * KORVEL_BAD_ARGUMENT for a null argument, a URL that is not http:// or https://, no public key or a
 * key text that is not one, and when the running executable has no version resource.
 * KORVEL_FEED_REJECTED for a feed that is not accepted (format, signature, product, channel, expiry,
 * over 8 KiB); KORVEL_NETWORK_FAILED when it cannot be had (tried up to 4 times within the call). */
KorvelStatus KorvelCheckForUpdate(const KorvelFeed* feed, KorvelRelease* release, int* available);

/* Nonzero from the callback cancels. Called at most about ten times a second, and once at the end,
 * from the thread that called KorvelDownloadUpdate. total is the release's size. */
typedef int (*KorvelProgress)(unsigned long long received, unsigned long long total, void* context);

/* Downloads release->fileUrl beside the executable, resuming what an earlier call left, checks its
 * size, SHA-256 and own version against the release, then puts it in place as Korvel8.Exe.new with
 * every guarantee of KorvelDeliverUpdate (complete image, all or nothing, nothing else changed): the
 * checked file itself is renamed, not copied. progress may be null. Returns within about a second of
 * a cancel, as KORVEL_CANCELLED, keeping the partial file for the next call; KORVEL_NETWORK_FAILED
 * (the partial file kept) when the server cannot be had after 3 more tries;
 * KORVEL_CHECKSUM_MISMATCH when its size or SHA-256 differs (more bytes than the size included);
 * KORVEL_NOT_AN_EXECUTABLE when it is not a complete executable or its own version is not the
 * release's; KORVEL_WRITE_FAILED when the folder cannot be written. */
KorvelStatus KorvelDownloadUpdate(const KorvelRelease* release, KorvelProgress progress, void* context);

#ifdef __cplusplus
}
#endif

#endif
