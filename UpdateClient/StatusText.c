#include "KorvelUpdate.h"

const char* KorvelStatusText(KorvelStatus status)
{
    switch (status) {
    case KORVEL_OK:
        return "The operation succeeded.";
    case KORVEL_NOT_FOUND:
        return "The downloaded file could not be opened or read.";
    case KORVEL_NOT_AN_EXECUTABLE:
        return "The downloaded file is not a complete program for this computer.";
    case KORVEL_CHECKSUM_MISMATCH:
        return "The downloaded file is not the expected version: its SHA-256 checksum differs.";
    case KORVEL_BAD_ARGUMENT:
        return "The update was asked for with a missing file name or a checksum that is not 64 hexadecimal digits.";
    case KORVEL_WRITE_FAILED:
        return "The new version could not be written to the program's folder.";
    case KORVEL_UPDATER_MISSING:
        return "Updater.exe is missing from the program's folder.";
    case KORVEL_START_FAILED:
        return "Updater.exe could not be started.";
    case KORVEL_FOLDER_NOT_SUPPORTED:
        return "The program cannot update itself in this folder: please install it in a folder whose name has only ordinary letters and that is not nested too deeply.";
    case KORVEL_NOTHING_PENDING:
        return "No new version is waiting to be installed.";
    case KORVEL_FEED_REJECTED:
        return "The update information could not be trusted: it is damaged, expired, or not signed by the program's makers.";
    case KORVEL_NETWORK_FAILED:
        return "The update server could not be reached or did not answer properly: please try again later.";
    case KORVEL_CANCELLED:
        return "The download was cancelled; it will go on from where it stopped next time.";
    }
    return "Unknown status.";
}
