# What a Windows SDK and Visual C++'s static run-time would provide, for the MSVC-mode build on
# Linux: import libraries for the system DLLs and the few run-time pieces the updater uses. Every
# program of the build links them.

# Import libraries made by llvm-dlltool from the .def files here. MinGW-w64's own import libraries
# would do for linking, but their objects are not marked safe for SafeSEH, which the x86 link
# insists on. A DLL more is a .def file more and its name in this list.
set(korvel_system_dlls kernel32 user32 advapi32 shell32 msvcrt)
set(korvel_import_dir ${CMAKE_BINARY_DIR}/import-libraries)
set(korvel_import_libs)
foreach(dll ${korvel_system_dlls})
  set(def ${CMAKE_CURRENT_LIST_DIR}/${dll}.def)
  set(lib ${korvel_import_dir}/${dll}.lib)
  # -k: the DLLs export stdcall functions under their plain names, without "@bytes".
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvel_import_dir}
    COMMAND llvm-dlltool-14 -m i386 -k -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "Import library for ${dll}.dll")
  list(APPEND korvel_import_libs ${lib})
endforeach()
add_custom_target(korvel_import_libraries DEPENDS ${korvel_import_libs})

add_library(korvel_runtime_standin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EntryPoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewDelete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StackCookie.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VirtualCalls.cpp)
# Built like the updater, whose settings come later than this.
set_target_properties(korvel_runtime_standin PROPERTIES
  CXX_STANDARD 17 MSVC_RUNTIME_LIBRARY MultiThreaded KORVEL_NO_EXCEPTIONS ON)
# /GR-: type_info's virtual table, made here, must not come with a type descriptor of its own.
# /GS-: the functions that set the stack cookie must not check it, for it changes while they run.
target_compile_options(korvel_runtime_standin PRIVATE /W4 /utf-8 /permissive- /Brepro /EHs-c- /GR- /GS-)
target_compile_definitions(korvel_runtime_standin PRIVATE _HAS_EXCEPTIONS=0)
target_link_libraries(korvel_runtime_standin INTERFACE ${korvel_import_libs})
add_dependencies(korvel_runtime_standin korvel_import_libraries)
# The programs name system libraries as MSVC would ("user32"): the linker finds them here.
target_link_directories(korvel_runtime_standin INTERFACE ${korvel_import_dir})
# Programs only: a static library passes what it links on to whoever links it, and an installed
# one must not name the stand-ins.
link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:korvel_runtime_standin>")
