#include "UpdaterCodePage.h"

#define FIRST_UTF8_MANIFEST_BUILD 18362ul

unsigned KorvelUpdaterCodePage(unsigned systemAnsiCodePage, unsigned long majorVersion, unsigned long buildNumber)
{
    if (majorVersion > 10 || (majorVersion == 10 && buildNumber >= FIRST_UTF8_MANIFEST_BUILD))
        return KORVEL_UTF8_CODE_PAGE;
    return systemAnsiCodePage;
}
