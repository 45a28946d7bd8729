# The installer page: vite builds it from page/, tools/page_table.mjs compresses
# each built file into the page file table, and vontrel_page_files embeds it.
# node runs on the build machine for both presets.

find_program(NODE node REQUIRED)
find_program(NPM npm REQUIRED)

set(PAGE_DIR ${PROJECT_SOURCE_DIR}/page)
set(PAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/page)
set(PAGE_DIST ${PAGE_BUILD_DIR}/dist)
set(PAGE_TABLE_DIR ${PAGE_BUILD_DIR}/table)

if(NOT EXISTS ${PAGE_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "The page's packages are missing: run scripts/bootstrap (or: cd page && npm ci)")
endif()

file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS ${PAGE_DIR}/src/*)
set(PAGE_INPUTS
  ${PAGE_SOURCES}
  ${PAGE_DIR}/index.html
  ${PAGE_DIR}/package.json
  ${PAGE_DIR}/tsconfig.json
  ${PAGE_DIR}/vite.config.ts
  # Rewritten by every npm ci, so new packages rebuild the page.
  ${PAGE_DIR}/node_modules/.package-lock.json
  ${PROJECT_SOURCE_DIR}/tools/page_table.mjs
  ${PROJECT_SOURCE_DIR}/tools/args.mjs
  ${PROJECT_SOURCE_DIR}/tools/incbin.mjs)

# Each preset builds into its own binary folder, so the two never share a dist/.
add_custom_command(
  OUTPUT ${PAGE_TABLE_DIR}/page_files.S ${PAGE_TABLE_DIR}/page_files.cpp ${PAGE_TABLE_DIR}/page_files.json
  COMMAND ${CMAKE_COMMAND} -E env npm_config_update_notifier=false
          ${NPM} run --silent build -- --outDir ${PAGE_DIST} --emptyOutDir --logLevel warn
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/page_table.mjs --dist ${PAGE_DIST} --out ${PAGE_TABLE_DIR}
  WORKING_DIRECTORY ${PAGE_DIR}
  DEPENDS ${PAGE_INPUTS}
  COMMENT "Building the installer page and its file table"
  VERBATIM)

add_library(vontrel_page_files STATIC ${PAGE_TABLE_DIR}/page_files.S ${PAGE_TABLE_DIR}/page_files.cpp)
target_include_directories(vontrel_page_files PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(vontrel_page_files PUBLIC cxx_std_20)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Reads the table back out of a linked program for the table test.
  add_executable(page_files_dump tests/support/page_files_dump.cpp)
  target_link_libraries(page_files_dump PRIVATE vontrel_page_files vontrel_setup)

  enable_testing()  # whether or not the including file has called it yet
  add_test(NAME page.unit COMMAND ${NPM} run --silent test:unit WORKING_DIRECTORY ${PAGE_DIR})
  add_test(NAME page.browser COMMAND ${NPM} run --silent test:browser WORKING_DIRECTORY ${PAGE_DIR})
  add_test(NAME page.table COMMAND ${NODE} --test ${PROJECT_SOURCE_DIR}/tests/page_table.test.mjs
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(page.browser PROPERTIES
    ENVIRONMENT "PAGE_DIST=${PAGE_DIST};PAGE_ARTIFACTS=${PAGE_BUILD_DIR}/artifacts")
  set_tests_properties(page.table PROPERTIES
    ENVIRONMENT "PAGE_DIST=${PAGE_DIST};PAGE_FILES_DUMP=$<TARGET_FILE:page_files_dump>")
  set_tests_properties(page.unit page.browser page.table PROPERTIES LABELS page)
endif()
