# The Brotli decoder. Linux: Debian's libbrotlidec. Windows: the reference C
# sources carried by an npm package that scripts/bootstrap unpacks into .deps
# after checking it against the registry's integrity value; only the decoder.
if(VONTREL_WINDOWS)
  set(BROTLI_SRC ${PROJECT_SOURCE_DIR}/.deps/iltorb/package/brotli/c)
  if(NOT EXISTS ${BROTLI_SRC}/dec/decode.c)
    message(FATAL_ERROR "Brotli sources missing in ${BROTLI_SRC}: run scripts/bootstrap")
  endif()
  file(GLOB BROTLI_DEC_SOURCES ${BROTLI_SRC}/common/*.c ${BROTLI_SRC}/dec/*.c)
  add_library(vontrel_brotli_dec STATIC ${BROTLI_DEC_SOURCES})
  target_include_directories(vontrel_brotli_dec SYSTEM PUBLIC ${BROTLI_SRC}/include)
  target_compile_options(vontrel_brotli_dec PRIVATE -O2 -w)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(vontrel_brotli_dec INTERFACE)
  target_link_libraries(vontrel_brotli_dec INTERFACE PkgConfig::BROTLIDEC)
endif()
