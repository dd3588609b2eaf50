# The program's version, written here and nowhere else. It is shown as it
# stands ("Quimbly II 0.9b"); the other forms are derived from it:
#   QUIMBLY_VERSION_NUMBERS   0.9       the leading numbers, CMake's project version
#   QUIMBLY_VERSION_QUAD      0.9.0.0   four numbers, for the manifest
#   QUIMBLY_VERSION_COMMAS    0,9,0,0   the same, for the version resource
#   QUIMBLY_VERSION_FLAGS     VS_FF_PRERELEASE when letters follow the numbers
#   QUIMBLY_DEBIAN_VERSION    0.9~b     letters after a tilde, so that a beta
#                                       sorts below the release it leads to
# Included before project(); the generated files land in ${CMAKE_BINARY_DIR}/generated.
set(QUIMBLY_VERSION 0.9b)

if(NOT QUIMBLY_VERSION MATCHES "^([0-9]+(\\.[0-9]+)*)([a-z][a-z0-9]*)?$")
  message(FATAL_ERROR "version ${QUIMBLY_VERSION}: numbers, then letters (0.9b) or none")
endif()
set(QUIMBLY_VERSION_NUMBERS ${CMAKE_MATCH_1})
set(quimbly_version_letters "${CMAKE_MATCH_3}")

string(REPLACE "." ";" quimbly_version_parts ${QUIMBLY_VERSION_NUMBERS})
list(LENGTH quimbly_version_parts quimbly_version_count)
if(quimbly_version_count GREATER 4)
  message(FATAL_ERROR "version ${QUIMBLY_VERSION}: at most four numbers")
endif()
while(quimbly_version_count LESS 4)
  list(APPEND quimbly_version_parts 0)
  math(EXPR quimbly_version_count "${quimbly_version_count} + 1")
endwhile()
list(JOIN quimbly_version_parts "." QUIMBLY_VERSION_QUAD)
list(JOIN quimbly_version_parts "," QUIMBLY_VERSION_COMMAS)

if(quimbly_version_letters)
  set(QUIMBLY_VERSION_FLAGS VS_FF_PRERELEASE)
  set(QUIMBLY_DEBIAN_VERSION "${QUIMBLY_VERSION_NUMBERS}~${quimbly_version_letters}")
else()
  set(QUIMBLY_VERSION_FLAGS 0)
  set(QUIMBLY_DEBIAN_VERSION "${QUIMBLY_VERSION_NUMBERS}")
endif()

set(QUIMBLY_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../resources/quimbly_version.h.in ${QUIMBLY_GENERATED_DIR}/quimbly_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../resources/quimbly.manifest.in ${QUIMBLY_GENERATED_DIR}/quimbly.manifest @ONLY)
