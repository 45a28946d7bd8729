# The Windows program's resources. The icon's six PNG images are rendered
# from the logo's SVG at build time, so nothing binary is committed.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icon)
set(ICON_PNGS)
foreach(size 16 24 32 48 64 256)
  add_custom_command(OUTPUT ${ICON_DIR}/icon-${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -f png -o ${ICON_DIR}/icon-${size}.png
            ${PROJECT_SOURCE_DIR}/resources/icon.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/icon.svg VERBATIM)
  list(APPEND ICON_PNGS ${ICON_DIR}/icon-${size}.png)
endforeach()
add_custom_command(OUTPUT ${ICON_DIR}/vontrel.ico
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/make_ico.mjs ${ICON_DIR}/vontrel.ico ${ICON_PNGS}
  DEPENDS ${ICON_PNGS} ${PROJECT_SOURCE_DIR}/tools/make_ico.mjs ${PROJECT_SOURCE_DIR}/tools/args.mjs VERBATIM)
add_custom_target(vontrel_icon DEPENDS ${ICON_DIR}/vontrel.ico)

target_sources(vontrel-setup PRIVATE resources/vontrel-setup.rc)
set_source_files_properties(resources/vontrel-setup.rc PROPERTIES
  OBJECT_DEPENDS "${ICON_DIR}/vontrel.ico;${PROJECT_SOURCE_DIR}/resources/vontrel-setup.manifest")
target_include_directories(vontrel-setup PRIVATE ${ICON_DIR} ${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/generated)
add_dependencies(vontrel-setup vontrel_icon)
