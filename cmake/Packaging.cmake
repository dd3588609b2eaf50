# What `cmake --install` puts in place and the Debian package CPack makes of it.
# The Windows download is quimbly.exe alone (see scripts/release); its install is
# just the executable.
include(GNUInstallDirs)
install(TARGETS quimbly)
if(WIN32)
  return()
endif()

# No compiler's name and version in the installed program: strip drops the
# symbols, and the .comment section goes too.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quimbly\" COMMAND_ERROR_IS_FATAL ANY)")

# The desktop entry and its icons, drawn by scripts/make-icon from the same
# picture as the Windows icon.
install(FILES ${PROJECT_SOURCE_DIR}/resources/quimbly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The manual page and the changelog, with the version filled in and compressed
# as Debian keeps them: gzip at its best, with no name or time inside, so that
# the same source makes the same files.
function(quimbly_gzipped source name destination)
  configure_file(${PROJECT_SOURCE_DIR}/resources/${source} ${QUIMBLY_GENERATED_DIR}/${name} @ONLY)
  execute_process(COMMAND gzip -9n --stdout ${QUIMBLY_GENERATED_DIR}/${name}
    OUTPUT_FILE ${QUIMBLY_GENERATED_DIR}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${QUIMBLY_GENERATED_DIR}/${name}.gz DESTINATION ${destination})
endfunction()
set(quimbly_docdir ${CMAKE_INSTALL_DATADIR}/doc/quimbly)
quimbly_gzipped(quimbly.1.in quimbly.1 ${CMAKE_INSTALL_MANDIR}/man1)
quimbly_gzipped(debian/changelog.in changelog ${quimbly_docdir})
# No licence is granted; the file says so in Debian's machine-readable format.
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${quimbly_docdir})
# What lintian reports of it that is not so (the file says why).
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME quimbly)

set(CPACK_PACKAGE_NAME quimbly)
# 0.9~b sorts below 0.9, as a beta should; the program itself shows 0.9b.
set(CPACK_PACKAGE_VERSION ${QUIMBLY_DEBIAN_VERSION})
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
