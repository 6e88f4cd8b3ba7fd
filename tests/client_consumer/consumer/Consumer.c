/* A plain C program built against the update library: it calls what needs no update at hand and
 * exits with 0 when every answer is the documented one. */
#include <KorvelUpdate.h>

#include <stdio.h>
#include <string.h>

static int Expect(int holds, const char* what)
{
    if (!holds)
        printf("wrong: %s\n", what);
    return holds ? 0 : 1;
}

int main(void)
{
    int wrong = 0;
    wrong += Expect(strcmp(KorvelStatusText(KORVEL_OK), "The operation succeeded.") == 0, "text of KORVEL_OK");
    wrong += Expect(KorvelHoldOwnExecutable() == KORVEL_OK, "hold");
    wrong += Expect(KorvelDeliverUpdate(NULL, NULL) == KORVEL_BAD_ARGUMENT, "null path");
    wrong += Expect(KorvelDeliverUpdate("nowhere.exe", "abc") == KORVEL_BAD_ARGUMENT, "short checksum");
    wrong += Expect(KorvelDeliverUpdate("nowhere.exe", NULL) == KORVEL_NOT_FOUND, "missing file");
    wrong += Expect(KorvelUpdatePending() == 0, "nothing pending");
    wrong += Expect(KorvelDeliverUpdateW(L"nowhere.exe", NULL) == KORVEL_NOT_FOUND, "missing file, wide path");
    wrong += Expect(KorvelStartUpdater(1) == KORVEL_NOTHING_PENDING, "nothing to install");
    wrong += Expect(KorvelRestartApplication() == KORVEL_UPDATER_MISSING, "no updater beside it");
    printf("%s\n", wrong ? "FAILED" : "OK");
    return wrong;
}
