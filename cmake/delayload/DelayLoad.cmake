# Delay-import libraries for metrics.exe: the process-creation metric times the program's own start
# (started without arguments, it only returns 1), so no DLL beyond kernel32 and the C runtime may load
# before wmain. Each library listed here loads when a metric first calls into it, or when a real run
# loads them all before its first cycle.
# This list is the only one: the import libraries, the tests' link libraries and the header that tells
# metrics.exe what to load before a run are all made from it. The .def files beside this one list
# exactly the functions the program calls.
set(METRICS_DELAY_LOADED_DLLS advapi32 shlwapi user32 userenv ws2_32)

find_program(METRICS_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool dlltool REQUIRED)

set(METRICS_DELAY_LIBRARIES)
set(names)
foreach(dll ${METRICS_DELAY_LOADED_DLLS})
  set(def ${CMAKE_CURRENT_LIST_DIR}/${dll}.def)
  set(lib ${CMAKE_BINARY_DIR}/delayload/lib${dll}_delay.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delayload
    COMMAND ${METRICS_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
    DEPENDS ${def} VERBATIM)
  list(APPEND METRICS_DELAY_LIBRARIES ${lib})
  string(APPEND names "    L\"${dll}.dll\",\n")
endforeach()
add_custom_target(metrics_delay_libraries DEPENDS ${METRICS_DELAY_LIBRARIES})

list(LENGTH METRICS_DELAY_LOADED_DLLS count)
set(METRICS_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${METRICS_GENERATED_INCLUDE_DIR}/run/delay_loaded_libraries.h CONTENT
"#pragma once
// Made by cmake/delayload/DelayLoad.cmake from its list: the system libraries metrics.exe delay-loads.
#include <array>

inline constexpr std::array<const wchar_t*, ${count}> kDelayLoadedLibraries = {
${names}};
")
