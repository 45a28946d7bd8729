# The Windows shell against a stand-in for the WebView2 runtime, under Wine and
# Xvfb (Wine 8 cannot run the real runtime). Included from tests/CMakeLists.txt
# on the Windows build only.

# The stand-in runtime library, under the name the shell looks for.
set(stand_in_webview_dir ${CMAKE_CURRENT_SOURCE_DIR}/win32/stand_in_webview)
add_library(stand_in_webview SHARED ${stand_in_webview_dir}/stand_in_webview.cpp ${stand_in_webview_dir}/com.cpp
            ${stand_in_webview_dir}/event_args.cpp ${stand_in_webview_dir}/log.cpp ${stand_in_webview_dir}/queue.cpp
            ${stand_in_webview_dir}/scenario.cpp ${stand_in_webview_dir}/webview.cpp)
set_target_properties(stand_in_webview PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView)
target_link_libraries(stand_in_webview PRIVATE ole32 uuid vontrel_warnings)

set(WEBVIEW2_DISPLAY xvfb-run -a -s "-screen 0 1280x800x24" bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/webview2_display.sh)

# The runtime's lookup and loading, and the shell's failures, in process. Its
# windows need a display, so it is registered by hand rather than by vontrel_test.
add_executable(webview2_test win32/webview2_test.cpp win32/runtime_search_test.cpp support/test_main.cpp)
target_link_libraries(webview2_test PRIVATE vontrel_test_support vontrel_shell vontrel_warnings)
add_test(NAME webview2_test COMMAND ${WEBVIEW2_DISPLAY} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:webview2_test>)
target_compile_definitions(webview2_test PRIVATE
  VONTREL_TEST_STAND_IN="$<TARGET_FILE:stand_in_webview>"
  VONTREL_TEST_PLANTED="$<TARGET_FILE:planted_dll>")
add_dependencies(webview2_test stand_in_webview planted_dll)

add_executable(webview2_folder_dialog win32/webview2_folder_dialog.c)
target_link_options(webview2_folder_dialog PRIVATE -municode)

# The real program with the stand-in registered as the installed runtime.
add_test(NAME windows_window_e2e
  COMMAND ${WEBVIEW2_DISPLAY} bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_window.sh
          $<TARGET_FILE:vontrel-setup> $<TARGET_FILE:stand_in_webview> ${CMAKE_BINARY_DIR}/page/dist
          $<TARGET_FILE:webview2_folder_dialog>)

# Both use a Wine prefix of their own: the runtime registered there must not
# reach the other tests, which expect none.
set_tests_properties(webview2_test windows_window_e2e PROPERTIES
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-webview2"
  RESOURCE_LOCK wineprefix-webview2)

# Where the runtime is found: updater entries, policies and WEBVIEW2_
# variables, each row through the real program, in a prefix of its own.
add_test(NAME windows_runtime_search_e2e
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_runtime_search.sh
          $<TARGET_FILE:vontrel-setup> $<TARGET_FILE:stand_in_webview> $<TARGET_FILE_DIR:box_answer>)

