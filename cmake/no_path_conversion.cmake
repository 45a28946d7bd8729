# Binds the conversion entry points that libstdc++'s std::filesystem::path
# object refers to (its narrow ↔ wide text conversion, and through it the
# whole locale) to vontrel_no_library_path_conversion; see
# src/os/win32/path_conversion.cpp. The names are GCC 12's for x86_64 mingw.
set(VONTREL_LIBRARY_PATH_CONVERSION
  _ZNKSt25__codecvt_utf8_utf16_baseIwE10do_unshiftERiPcS2_RS2_
  _ZNKSt25__codecvt_utf8_utf16_baseIwE11do_encodingEv
  _ZNKSt25__codecvt_utf8_utf16_baseIwE13do_max_lengthEv
  _ZNKSt25__codecvt_utf8_utf16_baseIwE16do_always_noconvEv
  _ZNKSt25__codecvt_utf8_utf16_baseIwE5do_inERiPKcS3_RS3_PwS5_RS5_
  _ZNKSt25__codecvt_utf8_utf16_baseIwE6do_outERiPKwS3_RS3_PcS5_RS5_
  _ZNKSt25__codecvt_utf8_utf16_baseIwE9do_lengthERiPKcS3_y
  _ZNKSt7codecvtIwciE10do_unshiftERiPcS2_RS2_
  _ZNKSt7codecvtIwciE11do_encodingEv
  _ZNKSt7codecvtIwciE13do_max_lengthEv
  _ZNKSt7codecvtIwciE16do_always_noconvEv
  _ZNKSt7codecvtIwciE5do_inERiPKcS3_RS3_PwS5_RS5_
  _ZNKSt7codecvtIwciE6do_outERiPKwS3_RS3_PcS5_RS5_
  _ZNKSt7codecvtIwciE9do_lengthERiPKcS3_y
  _ZNSt25__codecvt_utf8_utf16_baseIwED2Ev
  _ZNSt7codecvtIwciEC2Ey
  _ZNSt7codecvtIwciED2Ev
  _ZSt9use_facetISt7codecvtIwciEERKT_RKSt6locale)

function(vontrel_without_library_path_conversion target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/os/win32/path_conversion.cpp)
  foreach(symbol ${VONTREL_LIBRARY_PATH_CONVERSION})
    target_link_options(${target} PRIVATE -Wl,--defsym=${symbol}=vontrel_no_library_path_conversion)
  endforeach()
endfunction()
