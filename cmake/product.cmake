# The product the installer carries: the stand-in of product/ padded to the
# editor's size, or a real file given with VONTREL_PRODUCT_FILE. Either way it
# is compressed into one Brotli stream and embedded with PAYLOAD_SIZE.
if(VONTREL_WINDOWS)
  add_executable(vontrel_product WIN32 product/vontrel_win32.cpp)
  target_link_options(vontrel_product PRIVATE -municode)
else()
  add_executable(vontrel_product product/vontrel_posix.cpp)
endif()
set_target_properties(vontrel_product PROPERTIES OUTPUT_NAME vontrel SUFFIX .exe
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/product)

# How hard the product is compressed. fast is for builds made on every change
# and in CI: seconds for the editor. best is what a release ships: the
# strongest setting a standard Brotli decoder reads, minutes for the editor.
# tools/embed_product.mjs gives the measurements behind both.
set(VONTREL_COMPRESSION fast CACHE STRING "Compression of the embedded product: fast (development) or best (release)")
set_property(CACHE VONTREL_COMPRESSION PROPERTY STRINGS fast best)
if(NOT VONTREL_COMPRESSION MATCHES "^(fast|best)$")
  message(FATAL_ERROR " VONTREL_COMPRESSION is fast or best, not '${VONTREL_COMPRESSION}'")
endif()

set(PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payload)
set(PAYLOAD_CHECK)
if(VONTREL_PRODUCT_FILE)
  set(PAYLOAD_INPUT ${VONTREL_PRODUCT_FILE})
  set(PAYLOAD_ARGS --input ${VONTREL_PRODUCT_FILE})
  if(VONTREL_WINDOWS)
    # The Windows setup installs what it carries as a 64-bit Windows program:
    # anything else stops the configure now, and the build if the file is
    # replaced afterwards.
    set(PAYLOAD_CHECK COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/check_product.mjs ${VONTREL_PRODUCT_FILE})
    execute_process(${PAYLOAD_CHECK} RESULT_VARIABLE product_unfit ERROR_VARIABLE product_problem
                    ERROR_STRIP_TRAILING_WHITESPACE)
    if(product_unfit)
      message(FATAL_ERROR " ${product_problem}")
    endif()
  endif()
else()
  set(PAYLOAD_INPUT vontrel_product)
  set(PAYLOAD_ARGS --input $<TARGET_FILE:vontrel_product> --pad-to 9152512)
endif()
add_custom_command(
  OUTPUT ${PAYLOAD_DIR}/product_payload.h ${PAYLOAD_DIR}/product_payload.S ${PAYLOAD_DIR}/product_payload.cpp
         ${PAYLOAD_DIR}/product.br ${PAYLOAD_DIR}/vontrel.exe ${PAYLOAD_DIR}/compression.json
  ${PAYLOAD_CHECK}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/embed_product.mjs ${PAYLOAD_ARGS} --out-dir ${PAYLOAD_DIR}
          --compression ${VONTREL_COMPRESSION}
  DEPENDS ${PAYLOAD_INPUT} ${PROJECT_SOURCE_DIR}/tools/embed_product.mjs ${PROJECT_SOURCE_DIR}/tools/product_padding.mjs
          ${PROJECT_SOURCE_DIR}/tools/check_product.mjs ${PROJECT_SOURCE_DIR}/tools/x86_calls.mjs
          ${PROJECT_SOURCE_DIR}/tools/checksum.mjs ${PROJECT_SOURCE_DIR}/tools/args.mjs ${PROJECT_SOURCE_DIR}/tools/pe.mjs
          ${PROJECT_SOURCE_DIR}/tools/incbin.mjs ${PROJECT_SOURCE_DIR}/tools/brotli_pieces.mjs
  COMMENT "Compressing the product (${VONTREL_COMPRESSION})"
  # On a terminal, so the step's progress shows while it runs.
  USES_TERMINAL
  VERBATIM)
add_library(vontrel_payload STATIC ${PAYLOAD_DIR}/product_payload.S ${PAYLOAD_DIR}/product_payload.cpp)
target_include_directories(vontrel_payload PUBLIC ${PAYLOAD_DIR})
set_source_files_properties(${PAYLOAD_DIR}/product_payload.S PROPERTIES OBJECT_DEPENDS ${PAYLOAD_DIR}/product.br)
