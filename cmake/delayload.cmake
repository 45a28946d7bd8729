# Delay-loaded system libraries for the Windows program. Only kernel32 and the
# C runtime are imported at start; every other system library is bound at its
# first call, after the entry point has limited the library search to the
# system folder. (Static imports pull in their own dependencies before any of
# our code runs, and some of those are searched for beside the program.)
set(VONTREL_DELAY_DLLS user32 shell32 ole32 oleaut32 advapi32 gdi32 dwmapi)
set(DELAY_DIR ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${DELAY_DIR})
find_program(MINGW_NM x86_64-w64-mingw32-nm REQUIRED)
find_program(MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
set(VONTREL_DELAY_LIBS)
foreach(dll ${VONTREL_DELAY_DLLS})
  set(import_lib /usr/x86_64-w64-mingw32/lib/lib${dll}.a)
  set(def ${DELAY_DIR}/${dll}.def)
  set(lib ${DELAY_DIR}/lib${dll}_delay.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND sh -c "echo 'LIBRARY ${dll}.dll' > '${def}' && echo EXPORTS >> '${def}' && '${MINGW_NM}' -g '${import_lib}' | sed -n 's/.* I __imp_\\(.*\\)/\\1/p' | sort -u >> '${def}'"
    COMMAND ${MINGW_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${lib}
    DEPENDS ${import_lib} VERBATIM)
  list(APPEND VONTREL_DELAY_LIBS ${lib})
endforeach()
add_custom_target(vontrel_delay_libs DEPENDS ${VONTREL_DELAY_LIBS})
