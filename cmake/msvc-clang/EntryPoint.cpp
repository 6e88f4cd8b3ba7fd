// Stands in for Visual C++'s start-up code of a GUI program (WinMainCRTStartup): it sets up the
// stack cookie, runs the constructors of static objects and calls WinMain.
#include <windows.h>

extern "C" void __cdecl __security_init_cookie();

namespace {

using Initializer = void(__cdecl*)();

// The compiler puts a pointer to each static object's constructor in section .CRT$XCU; the linker
// sorts the .CRT$XC* sections by name, so these two enclose them.
#pragma section(".CRT$XCA", read)
__declspec(allocate(".CRT$XCA")) const Initializer firstInitializer = nullptr;
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCZ")) const Initializer lastInitializer = nullptr;
// Read-only pointers like any others: no section of their own in the executable.
#pragma comment(linker, "/merge:.CRT=.rdata")

void RunStaticInitializers()
{
    for (const Initializer* each = &firstInitializer + 1; each < &lastInitializer; ++each)
        if (*each != nullptr)
            (*each)();
}

// The command line after the program's name, as WinMain receives it.
char* ArgumentsPart(char* line)
{
    const bool quoted = *line == '"';
    if (quoted)
        ++line;
    while (*line != '\0' && (quoted ? *line != '"' : (*line != ' ' && *line != '\t')))
        ++line;
    if (quoted && *line == '"')
        ++line;
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

int ShowCommand()
{
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show);

extern "C" int WinMainCRTStartup()
{
    __security_init_cookie();
    RunStaticInitializers();
    ExitProcess(static_cast<UINT>(
        WinMain(GetModuleHandleA(nullptr), nullptr, ArgumentsPart(GetCommandLineA()), ShowCommand())));
}
