# korven_check_link_time_optimization(<result>)
#
# Sets <result> to whether this compiler, linker and archiver can link a
# static library built with link-time optimization both into a program
# optimized with it and into plain programs, as the rooms of src/ are linked.
# check_ipo_supported() alone links only the first way, which passes where
# the second fails: Clang with the GNU linker (which reads the library's
# bitcode only when the link itself asks for the plugin) and MinGW-w64 for
# i686 (which cannot merge the two objects' copies of inline definitions).
# The answer is kept in the cache for the flags it was found with.
include(CheckIPOSupported)

function(korven_check_link_time_optimization result)
  set(flags "${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};\
${CMAKE_CXX_FLAGS_RELEASE};${CMAKE_EXE_LINKER_FLAGS};${CMAKE_AR};\
${CMAKE_CXX_COMPILER_AR};${CMAKE_CXX_COMPILER_RANLIB}")
  if(DEFINED KORVEN_LTO_CHECKED AND KORVEN_LTO_CHECKED STREQUAL flags)
    if(KORVEN_LTO_WORKS)
      message(STATUS "Link-time optimization: on (as found before)")
    else()
      message(STATUS "Link-time optimization: off (as found before)")
    endif()
    set(${result} ${KORVEN_LTO_WORKS} PARENT_SCOPE)
    return()
  endif()

  check_ipo_supported(RESULT works OUTPUT output LANGUAGES CXX)
  if(NOT works)
    message(STATUS "Link-time optimization: off (${output})")
  else()
    set(folder ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/korven-lto-check)
    file(REMOVE_RECURSE ${folder})
    try_compile(KORVEN_LTO_LINKED
      PROJECT korven_lto_check
      SOURCE_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lto-check
      BINARY_DIR ${folder}
      CMAKE_FLAGS
        -DCMAKE_BUILD_TYPE=Release
        "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
        "-DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}"
        "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      OUTPUT_VARIABLE output)
    set(works ${KORVEN_LTO_LINKED})
    unset(KORVEN_LTO_LINKED CACHE)
    if(works)
      message(STATUS "Link-time optimization: on")
    else()
      message(STATUS "Link-time optimization: off, as this toolchain cannot "
        "link a library made with it into a program made without it, as "
        "the tests are (the link is in CMakeFiles/CMakeError.log)")
      file(APPEND ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeError.log
        "korven's link-time optimization check failed:\n${output}\n")
    endif()
  endif()
  set(KORVEN_LTO_CHECKED "${flags}" CACHE INTERNAL "")
  set(KORVEN_LTO_WORKS ${works} CACHE INTERNAL "")
  set(${result} ${works} PARENT_SCOPE)
endfunction()
