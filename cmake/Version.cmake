# The program's version, written here and nowhere else. It is shown as it
# stands ("Quimbly II 0.9b"); the other forms are derived from it:
#   QUIMBLY_VERSION_NUMBERS   0.9       the leading numbers, CMake's project version
#   QUIMBLY_VERSION_QUAD      0.9.0.0   four numbers, for the manifest
#   QUIMBLY_VERSION_COMMAS    0,9,0,0   the same, for the version resource
#   QUIMBLY_VERSION_FLAGS     VS_FF_PRERELEASE when letters follow the numbers
#   QUIMBLY_DEBIAN_VERSION    0.9~b     letters after a tilde, so that a beta
#                                       sorts below the release it leads to
# The release's date is written here too, once, as YYYY-MM-DD: the manual page
# and the AppStream release show it so, and the Debian changelog as
#   QUIMBLY_RELEASE_DATE_RFC2822   Tue, 22 Dec 2026 04:00:00 +0000
# Included before project(); the generated files land in ${CMAKE_BINARY_DIR}/generated.
set(QUIMBLY_VERSION 0.9b)
set(QUIMBLY_RELEASE_DATE 2026-12-22)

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

if(NOT QUIMBLY_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "release date ${QUIMBLY_RELEASE_DATE}: YYYY-MM-DD")
endif()
math(EXPR quimbly_year "${CMAKE_MATCH_1}")
math(EXPR quimbly_month "${CMAKE_MATCH_2}")
math(EXPR quimbly_day "${CMAKE_MATCH_3}")
set(quimbly_day_digits ${CMAKE_MATCH_3})
# The day of the week by Zeller's congruence, which counts January and February
# as the 13th and 14th months of the year before; 0 is a Saturday.
set(quimbly_zeller_year ${quimbly_year})
set(quimbly_zeller_month ${quimbly_month})
if(quimbly_month LESS 3)
  math(EXPR quimbly_zeller_year "${quimbly_year} - 1")
  math(EXPR quimbly_zeller_month "${quimbly_month} + 12")
endif()
math(EXPR quimbly_weekday "(${quimbly_day} + 13 * (${quimbly_zeller_month} + 1) / 5 + ${quimbly_zeller_year} % 100 \
  + ${quimbly_zeller_year} % 100 / 4 + ${quimbly_zeller_year} / 400 + 5 * (${quimbly_zeller_year} / 100)) % 7")
set(quimbly_weekday_names Sat Sun Mon Tue Wed Thu Fri)
list(GET quimbly_weekday_names ${quimbly_weekday} quimbly_weekday_name)
math(EXPR quimbly_month_index "${quimbly_month} - 1")
set(quimbly_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET quimbly_month_names ${quimbly_month_index} quimbly_month_name)
set(QUIMBLY_RELEASE_DATE_RFC2822
  "${quimbly_weekday_name}, ${quimbly_day_digits} ${quimbly_month_name} ${quimbly_year} 04:00:00 +0000")

set(QUIMBLY_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../resources/quimbly_version.h.in ${QUIMBLY_GENERATED_DIR}/quimbly_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../resources/quimbly.manifest.in ${QUIMBLY_GENERATED_DIR}/quimbly.manifest @ONLY)
