# MSVC-mode build of Updater.exe on Linux: LLVM's cl.exe-compatible compiler driver, link.exe-
# compatible linker and rc.exe-compatible resource compiler, so that the project's MSVC branch is
# what builds it. No Windows SDK or Visual C++ run-time exists here: MinGW-w64 provides the Windows
# headers, libstdc++ the few C++ headers, and msvc-clang/ the rest (see StandIns.cmake there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
# The application-side library is C.
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)
# Without Visual C++'s libraries nothing links before the stand-ins are built: checking the
# compiler compiles only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(korvel_standins ${CMAKE_CURRENT_LIST_DIR}/msvc-clang)
set(korvel_mingw_include /usr/share/mingw-w64/include)
# libstdc++ as the MinGW-w64 cross-compiler ships it, of its newest version.
file(GLOB korvel_cxx_include LIST_DIRECTORIES true /usr/lib/gcc/i686-w64-mingw32/*-posix/include/c++)
if(NOT korvel_cxx_include)
  message(FATAL_ERROR "No C++ headers of the i686 MinGW-w64 cross-compiler: scripts/setup installs them.")
endif()
list(SORT korvel_cxx_include COMPARE NATURAL)
list(GET korvel_cxx_include -1 korvel_cxx_include)

# /arch:SSE2 is cl.exe's own default for x86, which clang-cl does not share; MinGW-w64's winnt.h
# compiles for clang only with SSE2.
string(JOIN " " CMAKE_CXX_FLAGS_INIT /arch:SSE2
  -imsvc${korvel_cxx_include} -imsvc${korvel_cxx_include}/i686-w64-mingw32 -imsvc${korvel_mingw_include}
  /FI${korvel_standins}/MinGwHeaders.h)
string(JOIN " " CMAKE_C_FLAGS_INIT /arch:SSE2 -imsvc${korvel_mingw_include} /FI${korvel_standins}/MinGwHeaders.h)
set(CMAKE_RC_FLAGS_INIT "-I${korvel_mingw_include}")
# The objects ask for Visual C++'s static run-time (libcmt), which does not exist here; the
# stand-ins take its place.
set(CMAKE_EXE_LINKER_FLAGS_INIT /NODEFAULTLIB)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")
# Builds the stand-ins and links them into every program, right after the updater's project().
set(CMAKE_PROJECT_KorvelUpdater_INCLUDE ${korvel_standins}/StandIns.cmake)
