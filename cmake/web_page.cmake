# korven.html: the program compiled to WebAssembly with emscripten, and the
# page that runs it, in one file that needs nothing else (web/page.html
# with the module's script and the module itself written into it).
#
# The module is built to be started afresh for every run (MODULARIZE), as a
# process is: each run gets a new memory and a new file system in memory,
# and the page compiles the module once, at its start.
add_executable(korven_page src/run/web_main.cc)
target_link_libraries(korven_page PRIVATE korven_core korven_warnings)
set_target_properties(korven_page PROPERTIES OUTPUT_NAME korven-module
                                             SUFFIX .js)
target_link_options(korven_page PRIVATE
  -sMODULARIZE=1
  -sEXPORT_NAME=createKorven
  -sENVIRONMENT=web
  -sEXIT_RUNTIME=1
  -sEXPORTED_RUNTIME_METHODS=FS
  # No eval(): the page's Content-Security-Policy allows none.
  -sDYNAMIC_EXECUTION=0
  -sMINIFY_HTML=0)
# emscripten's linker runs tools of Node.js that need the modules Debian
# keeps in /usr/share/nodejs.
set_property(TARGET korven_page PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

find_program(KORVEN_NODE NAMES node nodejs REQUIRED)
set(KORVEN_PAGE ${CMAKE_BINARY_DIR}/korven.html)
add_custom_command(
  OUTPUT ${KORVEN_PAGE}
  COMMAND ${KORVEN_NODE} ${CMAKE_SOURCE_DIR}/web/make-page.mjs
          ${CMAKE_SOURCE_DIR}/web/page.html
          $<TARGET_FILE:korven_page>
          $<TARGET_FILE_DIR:korven_page>/korven-module.wasm
          ${KORVEN_PAGE}
  DEPENDS korven_page ${CMAKE_SOURCE_DIR}/web/page.html
          ${CMAKE_SOURCE_DIR}/web/make-page.mjs
  VERBATIM)
add_custom_target(korven_html ALL DEPENDS ${KORVEN_PAGE})
