#include "Updater/Updater.h"
#include "Win32Os.h"

#include <windows.h>

// A windowless program: it talks to the user only through message boxes.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    Win32Os os;
    return RunUpdaterProcess(os);
}
