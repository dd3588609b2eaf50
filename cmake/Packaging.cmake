# What `cmake --install` puts in place and the Debian package CPack makes of it.
# The Windows download is quimbly.exe alone (see scripts/release); its install is
# just the executable.
include(GNUInstallDirs)
install(TARGETS quimbly)
if(WIN32)
  return()
endif()

# The desktop entry and its icons, drawn by scripts/make-icon from the same
# picture as the Windows icon.
install(FILES ${PROJECT_SOURCE_DIR}/resources/quimbly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_PACKAGE_NAME quimbly)
set(CPACK_PACKAGE_VERSION 0.9b)
set(CPACK_PACKAGE_VENDOR "The Quimbly II developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts web pages from UTF-8 to Windows-1252, in place")
set(CPACK_PACKAGE_DESCRIPTION
  "Quimbly II is a small desktop utility with a single window. Drop files and
folders onto its list (folders are searched for files whose extension contains
htm), press Go, and every listed file is decoded from UTF-8 and written back
over itself as Windows-1252 bytes, with no byte-order mark.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quimbly II developers <quimbly@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends from the libraries the program links (Qt 6 Widgets, Gui, Core, the C
# and C++ runtimes), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
