# Proves that the build refuses an include of a higher room: a copy of
# the program's sources in which a file of src/encoding/ includes the run
# driver is configured and its encoding library built, which must fail
# on that include (cmake/room_check.cmake).
#   cmake -DSOURCE_DIR=<korven> -DSCRATCH=<folder> -DGENERATOR=<generator>
#         -DCOMPILER=<c++ compiler> -P higher_room_include.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/source)
foreach(part CMakeLists.txt LICENSE cmake src doc examples)
  file(COPY ${SOURCE_DIR}/${part} DESTINATION ${SCRATCH}/source)
endforeach()
file(APPEND ${SCRATCH}/source/src/encoding/key_forms.cc
  "#include \"run/run_driver.h\"\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SCRATCH}/source -B ${SCRATCH}/build
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${COMPILER} -DKORVEN_TESTS=OFF
    -DKORVEN_LTO=OFF
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "The copy did not configure:\n${output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/build --target korven_encoding
  RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
set(expected "src/encoding/key_forms.cc: includes run/run_driver.h, which the room encoding does not link")
if(built EQUAL 0)
  message(FATAL_ERROR "The encoding library built with an include of the run driver:\n${output}")
endif()
string(FIND "${flat_output}" "${expected}" position)
if(position EQUAL -1)
  message(FATAL_ERROR "The build failed, but not on the include of the run driver:\n${output}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "The build refused src/encoding/key_forms.cc's include of run/run_driver.h")
