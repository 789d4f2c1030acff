# The rooms of src/, each a library that links only rooms below its own:
#
#   platform  <-  encoding, format  <-  io  <-  dataset, report  <-  match  <-  run
#
# A room's files may include only the headers of the libraries it links
# (and of theirs). Every build checks that before it compiles a room
# (cmake/room_check.cmake), so that an include of a higher room, or of a
# room beside it that it does not link, fails the build itself.

# Each room's place: a library may link only libraries of lower rooms, or
# of its own room.
set(KORVEN_ROOM_RANKS platform 0 encoding 1 format 1 io 2 dataset 3 report 3
    match 4 run 5)
set(KORVEN_ROOMS)
list(LENGTH KORVEN_ROOM_RANKS count)
math(EXPR last "${count} - 2")
foreach(index RANGE 0 ${last} 2)
  list(GET KORVEN_ROOM_RANKS ${index} room)
  math(EXPR rank_index "${index} + 1")
  list(GET KORVEN_ROOM_RANKS ${rank_index} KORVEN_ROOM_RANK_${room})
  list(APPEND KORVEN_ROOMS ${room})
endforeach()

# What every library of the program is built with, the tests' too.
add_library(korven_build_settings INTERFACE)
target_include_directories(korven_build_settings INTERFACE
  ${PROJECT_SOURCE_DIR}/src)

# korven_room_library(<name> ROOM <room> SOURCES <file>...
#                     [HEADERS <header>...] [USES <library>...])
#
# Defines the static library <name> of the room src/<room> from SOURCES,
# linking the libraries USES (which must be of lower rooms or of its own).
# With HEADERS the library is those files alone, and others may include
# only those headers; without, it is every other file of its room's folder,
# and others may include any header of the room. Its files are checked on
# every build before they are compiled.
function(korven_room_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOM" "SOURCES;HEADERS;USES")
  set(room ${arg_ROOM})
  if(NOT room IN_LIST KORVEN_ROOMS)
    message(FATAL_ERROR "${name}: no room named '${room}' (${KORVEN_ROOMS})")
  endif()

  # What its files may include: its own, then what its libraries may.
  set(own_files)
  if(arg_HEADERS)
    set(includes)
    foreach(header IN LISTS arg_HEADERS)
      string(REGEX REPLACE "^src/" "" name_in_src ${header})
      list(APPEND includes ${name_in_src})
    endforeach()
    set(own_files ${arg_SOURCES} ${arg_HEADERS})
    set_property(GLOBAL APPEND PROPERTY korven_files_taken_${room} ${own_files})
  else()
    set(includes ${room}/)
    file(GLOB own_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
      src/${room}/*.h src/${room}/*.cc)
    get_property(taken GLOBAL PROPERTY korven_files_taken_${room})
    if(taken)
      list(REMOVE_ITEM own_files ${taken})
    endif()
  endif()
  set(may_include ${includes})
  foreach(library IN LISTS arg_USES)
    get_property(library_room GLOBAL PROPERTY korven_room_of_${library})
    if(NOT library_room)
      message(FATAL_ERROR "${name}: ${library} is not a room's library defined before it")
    endif()
    if(NOT library_room STREQUAL room AND
       NOT KORVEN_ROOM_RANK_${library_room} LESS KORVEN_ROOM_RANK_${room})
      message(FATAL_ERROR "${name}: the room ${room} cannot link ${library} "
        "of the room ${library_room}, which is not below it")
    endif()
    get_property(library_includes GLOBAL PROPERTY korven_may_include_${library})
    list(APPEND may_include ${library_includes})
  endforeach()
  list(REMOVE_DUPLICATES may_include)
  set_property(GLOBAL PROPERTY korven_room_of_${name} ${room})
  set_property(GLOBAL PROPERTY korven_may_include_${name} ${may_include})
  set_property(GLOBAL APPEND PROPERTY korven_room_libraries ${name})

  # The check, redone whenever one of its files changes.
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/room-checks/${name}.checked)
  list(TRANSFORM own_files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE checked_files)
  list(JOIN checked_files "|" files_argument)
  list(JOIN may_include "|" includes_argument)
  list(JOIN KORVEN_ROOMS "|" rooms_argument)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DROOM=${room}" "-DFILES=${files_argument}"
      "-DMAY_INCLUDE=${includes_argument}" "-DROOMS=${rooms_argument}"
      "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DSTAMP=${stamp}"
      -P ${PROJECT_SOURCE_DIR}/cmake/room_check.cmake
    DEPENDS ${checked_files} ${PROJECT_SOURCE_DIR}/cmake/room_check.cmake
    COMMENT "Checking the includes of ${name} (room ${room})"
    VERBATIM)

  # The stamp as a source: the library's files compile only after it.
  add_library(${name} STATIC ${arg_SOURCES} ${stamp})
  target_link_libraries(${name} PUBLIC korven_build_settings ${arg_USES}
    PRIVATE korven_warnings)
endfunction()
