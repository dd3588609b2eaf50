# The hardening Debian builds its packages with (what dpkg-buildflags gives with
# hardening=+all), for the Release build the package is made from: checked
# string and memory functions, stack protection, a position-independent
# executable, and relocations resolved at start and then made read-only.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(
  "$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fstack-clash-protection;-fcf-protection;-Wformat;-Werror=format-security>"
)
add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro;LINKER:-z,now>")
