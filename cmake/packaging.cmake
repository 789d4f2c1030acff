# What `cmake --install` puts where, and the packages `cpack` makes from it:
# a .deb on Linux (the program, its man page, the copyright file, the
# Japanese usage text, the sample data, an entry of the desktop's menu and
# the page korven.html) and a .zip for Windows (korven.exe, korven.html,
# the Japanese usage text, the license, the sample data).
set(KORVEN_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
# The page is built by the preset "web" (emscripten), not by this build:
# it goes into the packages once that build has made it.
set(KORVEN_WEB_PAGE ${CMAKE_SOURCE_DIR}/build-web/korven.html CACHE FILEPATH
  "korven.html, as the preset web builds it, for the packages")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/doc/使い方.txt ${CMAKE_SOURCE_DIR}/LICENSE)

set(CPACK_PACKAGE_NAME korven)
set(CPACK_PACKAGE_VENDOR "The korven developers")
set(CPACK_PACKAGE_CONTACT "The korven developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "join two comma-separated data files on their first column")
set(CPACK_PACKAGE_DESCRIPTION "korven is an interactive console program for \
mark-sheet data: it asks for two data files, joins the second into the first \
by the key in their first column, and writes a result file named after the \
second.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS korven RUNTIME DESTINATION .)
  install(FILES ${KORVEN_WEB_PAGE} DESTINATION . OPTIONAL)
  # The usage text for Windows users, for Notepad: UTF-8 with a byte order
  # mark and CR LF line ends (LF in the source tree).
  file(READ ${CMAKE_SOURCE_DIR}/doc/使い方.txt usage)
  string(REPLACE "\n" "\r\n" usage "${usage}")
  string(ASCII 239 187 191 byteOrderMark)
  file(WRITE ${KORVEN_PACKAGE_FILES}/使い方.txt "${byteOrderMark}${usage}")
  install(FILES ${KORVEN_PACKAGE_FILES}/使い方.txt DESTINATION .)
  # The license for Notepad too: CR LF.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
  string(REPLACE "\n" "\r\n" license "${license}")
  file(WRITE ${KORVEN_PACKAGE_FILES}/LICENSE.txt "${license}")
  install(FILES ${KORVEN_PACKAGE_FILES}/LICENSE.txt DESTINATION .)
  # The sample data as a spreadsheet saves CSV on a Japanese Windows: code
  # page 932, CR LF (tools/make-samples.py writes them from examples/).
  install(FILES doc/サンプル/名簿.csv doc/サンプル/点数.csv
          DESTINATION サンプル)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME korven-${PROJECT_VERSION}-windows-x86)
  else()
    set(CPACK_PACKAGE_FILE_NAME korven-${PROJECT_VERSION}-windows-x64)
  endif()
else()
  install(TARGETS korven RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian wants man pages compressed; elsewhere a plain one serves.
  find_program(KORVEN_GZIP gzip)
  if(KORVEN_GZIP)
    add_custom_command(
      OUTPUT ${KORVEN_PACKAGE_FILES}/korven.1.gz
      COMMAND ${KORVEN_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/doc/korven.1
              > ${KORVEN_PACKAGE_FILES}/korven.1.gz
      DEPENDS ${CMAKE_SOURCE_DIR}/doc/korven.1
      VERBATIM)
    add_custom_target(korven_man_page ALL
      DEPENDS ${KORVEN_PACKAGE_FILES}/korven.1.gz)
    install(FILES ${KORVEN_PACKAGE_FILES}/korven.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES doc/korven.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # The license in Debian's machine-readable copyright format: every line of
  # its text indented by a blank, an empty line written as " .".
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^MIT License\n\n" "" license "${license}")
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  file(WRITE ${KORVEN_PACKAGE_FILES}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: korven

Files: *
Copyright: 2026 The korven developers
License: Expat
 ${license}
")
  install(FILES ${KORVEN_PACKAGE_FILES}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The usage text and the sample data (UTF-8, LF) beside it, and the entry
  # that starts korven from the desktop's menu in a terminal window of its
  # own.
  install(FILES doc/使い方.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/名簿.csv examples/点数.csv
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES doc/korven.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KORVEN_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/korven
          OPTIONAL)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # A static program needs no library; a dynamic one gets its dependencies
  # from dpkg-shlibdeps.
  if(NOT KORVEN_STATIC OR KORVEN_SANITIZE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
