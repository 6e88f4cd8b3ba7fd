// Stands in for Visual C++'s stack-cookie support (/GS): functions with buffers on the stack keep a
// copy of the cookie beside the return address and check it before returning; an overwritten copy
// ends the process at once.
#include <windows.h>

#include <cstdint>

extern "C" {

// Never the value it starts with once the program runs: see __security_init_cookie.
std::uintptr_t __security_cookie = 0xBB40E64E;

// An unpredictable cookie from this run's times and ids, set before any function that checks it.
void __cdecl __security_init_cookie()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    std::uintptr_t cookie = now.dwLowDateTime ^ now.dwHighDateTime ^ GetCurrentProcessId() ^
                            GetCurrentThreadId() ^ GetTickCount() ^ counter.LowPart ^ counter.HighPart ^
                            reinterpret_cast<std::uintptr_t>(&cookie);
    if (cookie == 0xBB40E64E || cookie == 0)
        cookie = 0xBB40E64F;
    __security_cookie = cookie;
}

// The stack has been overwritten: nothing of the program can be trusted to run any more.
__declspec(noreturn) void __cdecl __report_gsfailure()
{
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE))
        __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}

void __fastcall __security_check_cookie(std::uintptr_t cookie)
{
    if (cookie != __security_cookie)
        __report_gsfailure();
}

} // extern "C"
