# The installer window on Linux, driven through WebDriver under a private X
# server of each test's own (see linux_window.mjs for the scenarios).
if(VONTREL_WINDOWS)
  return()
endif()

foreach(tool WebKitWebDriver Xvfb xdotool xprop xwininfo)
  find_program(VONTREL_${tool}_PROGRAM ${tool})
  if(NOT VONTREL_${tool}_PROGRAM)
    message(WARNING "${tool} not found: the linux_window tests will fail (scripts/bootstrap installs it)")
  endif()
endforeach()

find_package(X11 REQUIRED)
add_executable(linux_window_x11 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/linux_window_x11.c)
target_link_libraries(linux_window_x11 PRIVATE X11::X11)
add_dependencies(vontrel_test_support linux_window_x11)

set(VONTREL_WINDOW_ARTIFACTS ${CMAKE_BINARY_DIR}/e2e-artifacts/linux_window)
foreach(scenario install product_running removal_purge uninstaller_relaunch drag_and_folder_dialog
                 scaled_placement close_during_run frame_messages
                 answer_burst no_display)
  add_test(NAME linux_window_${scenario}
    COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/linux_window.mjs ${scenario}
            $<TARGET_FILE:vontrel-setup> $<TARGET_FILE:linux_window_x11> ${VONTREL_WINDOW_ARTIFACTS})
  set_tests_properties(linux_window_${scenario} PROPERTIES TIMEOUT 180)
endforeach()
