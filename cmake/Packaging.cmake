# What `cmake --install` puts in place and the Debian package CPack makes of it.
# The Windows download is quimbly.exe alone (see scripts/release); its install is
# just the executable.
include(GNUInstallDirs)
if(WIN32)
  install(TARGETS quimbly)
  return()
endif()
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME quimbly)

# The uninstall target takes a source install away again: the files in
# install_manifest.txt, then the folders the install made. Before it writes
# anything, the install notes which of its folders are not there yet (a DESTDIR
# install stages a package, whose own manager removes it). quimbly_install_files
# adds each destination to the folders looked at.
set(quimbly_folders_made ${CMAKE_BINARY_DIR}/install_folders.txt)
install(CODE "set(folders \"$<TARGET_PROPERTY:quimbly,QUIMBLY_INSTALL_FOLDERS>\")
  set(made \"${quimbly_folders_made}\")" CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    foreach(folder IN LISTS folders)
      cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}")
      while(NOT IS_DIRECTORY "${folder}")
        file(APPEND "${made}" "${folder}\n")
        cmake_path(GET folder PARENT_PATH folder)
      endwhile()
    endforeach()
  endif()
]])
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -Dmanifest=${CMAKE_BINARY_DIR}/install_manifest.txt
  -Dmade=${quimbly_folders_made} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake VERBATIM)
function(quimbly_install_files destination)
  install(FILES ${ARGN} DESTINATION ${destination})
  set_property(TARGET quimbly APPEND PROPERTY QUIMBLY_INSTALL_FOLDERS ${destination})
endfunction()

install(TARGETS quimbly)
set_property(TARGET quimbly APPEND PROPERTY QUIMBLY_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR})
# No compiler's name and version in the installed program: strip drops the
# symbols, and the .comment section goes too.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quimbly\" COMMAND_ERROR_IS_FATAL ANY)")

# The desktop entry, its icons, drawn by scripts/make-icon from the same picture
# as the Windows icon, and what software centres show of it.
quimbly_install_files(${CMAKE_INSTALL_DATADIR}/applications ${PROJECT_SOURCE_DIR}/resources/quimbly.desktop)
file(GLOB quimbly_icon_sizes RELATIVE ${PROJECT_SOURCE_DIR}/resources/hicolor ${PROJECT_SOURCE_DIR}/resources/hicolor/*)
foreach(size IN LISTS quimbly_icon_sizes)
  quimbly_install_files(${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    ${PROJECT_SOURCE_DIR}/resources/hicolor/${size}/apps/quimbly.png)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/resources/org.example.quimbly.metainfo.xml.in
  ${QUIMBLY_GENERATED_DIR}/org.example.quimbly.metainfo.xml @ONLY)
quimbly_install_files(${CMAKE_INSTALL_DATADIR}/metainfo ${QUIMBLY_GENERATED_DIR}/org.example.quimbly.metainfo.xml)

# The manual page and the changelog, with the version filled in and compressed
# as Debian keeps them: gzip at its best, with no name or time inside, so that
# the same source makes the same files.
function(quimbly_gzipped source name)
  configure_file(${PROJECT_SOURCE_DIR}/resources/${source} ${QUIMBLY_GENERATED_DIR}/${name} @ONLY)
  execute_process(COMMAND gzip -9n --stdout ${QUIMBLY_GENERATED_DIR}/${name}
    OUTPUT_FILE ${QUIMBLY_GENERATED_DIR}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()
set(quimbly_docdir ${CMAKE_INSTALL_DATADIR}/doc/quimbly)
quimbly_gzipped(quimbly.1.in quimbly.1)
quimbly_install_files(${CMAKE_INSTALL_MANDIR}/man1 ${QUIMBLY_GENERATED_DIR}/quimbly.1.gz)
# The MIT licence, in Debian's machine-readable copyright format.
quimbly_install_files(${quimbly_docdir} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/resources/debian/copyright)
# What the README links, beside it as in the source: the screenshots, how a file
# is rewritten, and the developers' guide.
quimbly_install_files(${quimbly_docdir}/docs ${PROJECT_SOURCE_DIR}/docs/developing.md ${PROJECT_SOURCE_DIR}/docs/internals.md
  ${PROJECT_SOURCE_DIR}/docs/screenshot-qt.png ${PROJECT_SOURCE_DIR}/docs/screenshot-win32.png
  ${PROJECT_SOURCE_DIR}/docs/long-row-win32.png)

# Only in the package: the Debian changelog, and what lintian reports of the
# package that is not so (the file says why).
quimbly_gzipped(debian/changelog.in changelog)
install(FILES ${QUIMBLY_GENERATED_DIR}/changelog.gz DESTINATION ${quimbly_docdir} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME quimbly COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};quimbly;quimbly;/;${CMAKE_BINARY_DIR};quimbly;debian;/")

set(CPACK_PACKAGE_NAME quimbly)
# 0.9~b sorts below 0.9, as a beta should; the program itself shows 0.9b.
set(CPACK_PACKAGE_VERSION ${QUIMBLY_DEBIAN_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quimbly II developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts web pages from UTF-8 to the ANSI code page, in place")
set(CPACK_PACKAGE_DESCRIPTION
  "Quimbly II is a small desktop utility with a single window. Drop files and
folders onto its list (folders are searched for files whose extension contains
htm), press Go, and every listed file is decoded from UTF-8 and written back
over itself in the 8-bit code page that Windows uses for the locale
(Windows-1252 in English and Western European locales, Windows-1250 in Polish
or Czech ones, and so on), with no byte-order mark.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quimbly II developers <quimbly@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends from the libraries the program links (Qt 6 Widgets, Gui, Core, the C
# and C++ runtimes), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
