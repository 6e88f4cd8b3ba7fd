#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A message box as the user sees it.
struct MessageBoxView {
    HWND window = nullptr;
    std::string caption;
    std::string text;
    bool hasOwner = false;
    std::vector<std::string> buttons;
    // Wine's message box always has an icon control; it is empty when the box was asked for no icon.
    bool hasIcon = false;
};

// The visible message box of a process, if it shows one.
bool FindMessageBox(DWORD processId, MessageBoxView& box);

// Presses OK and waits until the box has gone.
void PressOk(const MessageBoxView& box);
