# Checks the includes of one room's files, for a step of the build
# (cmake/rooms.cmake):
#   cmake -DROOM=<room> -DFILES=<file>|... -DMAY_INCLUDE=<prefix>|...
#         -DROOMS=<room>|... -DSOURCE_DIR=<folder> -DSTAMP=<file>
#         -P room_check.cmake
# An include whose first folder is a room must begin with one of
# MAY_INCLUDE ("io/" for a whole room, "platform/unicode_text.h" for one
# header); no include may climb out by "..". Every such include is named,
# and the check fails; else it touches STAMP.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" may_include "${MAY_INCLUDE}")
string(REPLACE "|" ";" rooms "${ROOMS}")

set(refused 0)
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE shown)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1"
      included "${line}")
    if(included MATCHES "(^|/)\\.\\.(/|$)")
      message(SEND_ERROR "${shown}: includes ${included} by a path that climbs "
        "out of its folder: name a header from src/, as \"room/header.h\"")
      set(refused 1)
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" first_folder "${included}")
    if(NOT included MATCHES "/" OR NOT first_folder IN_LIST rooms)
      continue()
    endif()
    set(allowed 0)
    foreach(prefix IN LISTS may_include)
      string(FIND "${included}" "${prefix}" position)
      if(position EQUAL 0)
        set(allowed 1)
        break()
      endif()
    endforeach()
    if(NOT allowed)
      list(JOIN may_include ", " allowed_list)
      message(SEND_ERROR "${shown}: includes ${included}, which the room "
        "${ROOM} does not link: its files may include only ${allowed_list} "
        "(platform < encoding, format < io < dataset, report < match < run)")
      set(refused 1)
    endif()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "The room ${ROOM} includes what it may not (above).")
endif()
file(WRITE ${STAMP} "")
