#include "MessageBoxes.h"

#include <stdexcept>

namespace {

std::string ClassOf(HWND window)
{
    char name[64];
    return std::string(name, GetClassNameA(window, name, sizeof name));
}

std::string TextOf(HWND window)
{
    char text[4096];
    return std::string(text, GetWindowTextA(window, text, sizeof text));
}

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || !IsWindowVisible(window) || ClassOf(window) != "#32770")
        return TRUE;
    search.found = window;
    return FALSE;
}

BOOL CALLBACK ReadControl(HWND control, LPARAM context)
{
    auto& box = *reinterpret_cast<MessageBoxView*>(context);
    const std::string kind = ClassOf(control);
    const bool isIcon = (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
    if (kind == "Button" && IsWindowVisible(control))
        box.buttons.push_back(TextOf(control));
    else if (kind == "Static" && isIcon)
        box.hasIcon = box.hasIcon || SendMessageA(control, STM_GETICON, 0, 0) != 0;
    else if (kind == "Static")
        box.text = TextOf(control);
    return TRUE;
}

} // namespace

bool FindMessageBox(DWORD processId, MessageBoxView& box)
{
    Search search{processId, nullptr};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return false;
    box = MessageBoxView{};
    box.window = search.found;
    box.caption = TextOf(search.found);
    box.hasOwner = GetWindow(search.found, GW_OWNER) != nullptr;
    EnumChildWindows(search.found, ReadControl, reinterpret_cast<LPARAM>(&box));
    return true;
}

void PressOk(const MessageBoxView& box)
{
    PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int waited = 0; waited < 5000; waited += 10) {
        if (!IsWindow(box.window))
            return;
        Sleep(10);
    }
    throw std::runtime_error("the message box \"" + box.caption + "\" did not close on OK");
}
