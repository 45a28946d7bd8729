# Refuses a VONTREL_VERSION that is not one to four numbers, each fitting the
# version resource's 16 bits, and splits it into VONTREL_VERSION_PARTS. The
# form is in version_rule.json, which tools/release/version.mjs reads too, so
# scripts/release refuses exactly what this configure would, before a build;
# tools/release/version.test.mjs runs this file with `cmake -P` on the same
# cases as the release's reading of it.
file(READ ${CMAKE_CURRENT_LIST_DIR}/version_rule.json vontrel_version_rule)
if(CMAKE_SOURCE_DIR)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/version_rule.json)
endif()
string(JSON vontrel_version_number GET "${vontrel_version_rule}" number)
string(JSON vontrel_version_most_parts GET "${vontrel_version_rule}" parts)
string(JSON vontrel_version_most GET "${vontrel_version_rule}" most)
string(JSON vontrel_version_hint GET "${vontrel_version_rule}" hint)
string(LENGTH "${vontrel_version_most}" vontrel_version_most_digits)
set(vontrel_version_form "^(${vontrel_version_number})")
foreach(part RANGE 2 ${vontrel_version_most_parts})
  string(APPEND vontrel_version_form "(\\.(${vontrel_version_number}))?")
endforeach()
if(NOT VONTREL_VERSION MATCHES "${vontrel_version_form}$")
  message(FATAL_ERROR " VONTREL_VERSION \"${VONTREL_VERSION}\" is not a version: ${vontrel_version_hint}")
endif()
string(REPLACE "." ";" VONTREL_VERSION_PARTS "${VONTREL_VERSION}")
foreach(part IN LISTS VONTREL_VERSION_PARTS)
  string(LENGTH "${part}" digits)
  # The length first: CMake's comparison of a number too long for 64 bits is not one to trust.
  if(digits GREATER vontrel_version_most_digits OR part GREATER vontrel_version_most)
    message(FATAL_ERROR " VONTREL_VERSION \"${VONTREL_VERSION}\" is not a version: ${part} is more than ${vontrel_version_most}, the most a version resource holds")
  endif()
endforeach()
