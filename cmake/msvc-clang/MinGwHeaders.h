// Included before every source of the MSVC-mode build on Linux. It stands in for nothing of the
// Windows SDK itself: it makes MinGW-w64's Windows headers, written for GCC or for cl.exe, compile
// for clang-cl, which identifies itself as cl.exe but is a Clang.
#pragma once

// The architecture macro the headers choose their x86 declarations by; GCC for MinGW sets it.
#define _X86_ 1

#include <_mingw.h>

// For a compiler other than GCC the headers define __attribute__ away, which breaks Clang's own
// intrinsic headers; Clang understands it.
#undef __attribute__

// The headers put these after a declaration, where GCC's attributes may stand but cl.exe's
// __declspec may not: here they take GCC's form.
#undef __MINGW_NOTHROW
#define __MINGW_NOTHROW __attribute__((__nothrow__))
#undef __MINGW_ATTRIB_DEPRECATED
#define __MINGW_ATTRIB_DEPRECATED __attribute__((__deprecated__))
#undef __MINGW_ATTRIB_NORETURN
#define __MINGW_ATTRIB_NORETURN __attribute__((__noreturn__))
