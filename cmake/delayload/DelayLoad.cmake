# Delay-import libraries for metrics.exe: the process-creation metric times the program's own start
# (started without arguments, it only returns 1), so no DLL beyond kernel32 and the C runtime may load
# before wmain. Each library listed here loads when a metric first calls into it.
# The .def files beside this one list exactly the functions the program calls.
find_program(METRICS_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool dlltool REQUIRED)

set(METRICS_DELAY_LIBRARIES)
foreach(dll advapi32 shlwapi user32 ws2_32)
  set(def ${CMAKE_CURRENT_LIST_DIR}/${dll}.def)
  set(lib ${CMAKE_BINARY_DIR}/delayload/lib${dll}_delay.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delayload
    COMMAND ${METRICS_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
    DEPENDS ${def} VERBATIM)
  list(APPEND METRICS_DELAY_LIBRARIES ${lib})
endforeach()
add_custom_target(metrics_delay_libraries DEPENDS ${METRICS_DELAY_LIBRARIES})
