# Installs this build into a fresh folder, then builds a C application against the installed
# package and against the library's sources, and runs it. Fails on the first step that goes wrong.
# Usage: cmake -D BUILD=... -D SOURCE=... -D WORK=... -D TOOLCHAIN=... -D OBJDUMP=... -D EMULATOR=...
#              -P BuildConsumer.cmake   (EMULATOR: a ;-list that runs a Windows program)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/install)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(file include/KorvelUpdate.h lib/libKorvelUpdateClient.a bin/Updater.exe
             lib/cmake/KorvelUpdateClient/KorvelUpdateClientConfig.cmake
             lib/cmake/KorvelUpdateClient/KorvelUpdateClientConfigVersion.cmake
             lib/cmake/KorvelUpdateClient/KorvelUpdateClientTargets.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()
# The shipped library names no folder of the machine it was built on.
file(STRINGS ${prefix}/lib/libKorvelUpdateClient.a paths REGEX "${SOURCE}|${BUILD}")
if(paths)
  message(FATAL_ERROR "the library holds build paths: ${paths}")
endif()

set(consumer ${SOURCE}/tests/client_consumer/consumer)
foreach(way package sources)
  set(build ${WORK}/${way})
  if(way STREQUAL "package")
    set(find -DCMAKE_PREFIX_PATH=${prefix})
  else()
    set(find -DKORVEL_UPDATE_CLIENT_SOURCE=${SOURCE}/UpdateClient)
  endif()
  run(${CMAKE_COMMAND} -S ${consumer} -B ${build} -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} ${find})
  run(${CMAKE_COMMAND} --build ${build})
  run(${OBJDUMP} -p ${build}/consumer.exe)
  string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${output}")
  if(NOT dlls MATCHES "DLL Name: KERNEL32\\.dll")
    message(FATAL_ERROR "the application built from the ${way} does not import KERNEL32.dll: its imports were not read")
  endif()
  foreach(dll ${dlls})
    if(NOT dll MATCHES "DLL Name: (KERNEL32|bcrypt|msvcrt)\\.dll$")
      message(FATAL_ERROR "the application built from the ${way} imports a DLL beyond the system's: ${dll}")
    endif()
  endforeach()
  run(${EMULATOR} ${build}/consumer.exe)
  # "OK" on a line of its own: a failure's report ends in "FAILED" and may name KORVEL_OK on the way.
  if(NOT output MATCHES "(^|\n)OK\r?(\n|$)")
    message(FATAL_ERROR "the application built from the ${way} answered:\n${output}")
  endif()
  message(STATUS "built from the ${way} and ran: ${output}")
endforeach()
