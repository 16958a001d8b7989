# Holds every C++ file that git tracks to the root .clang-format: clang-format
# prints each place where a file is off the format, and the check fails if
# there is any. Run as
#   cmake -DCLANG_FORMAT=... -DGIT=... -DSOURCE_DIR=... -P format.cmake
execute_process(
  COMMAND ${GIT} ls-files -- "*.cpp" "*.h" "*.cc" "*.hpp" "*.c"
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE files
  ERROR_VARIABLE error
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}: ${error}")
endif()
if(files STREQUAL "")
  message(FATAL_ERROR "git lists no C++ file in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${files}")
list(LENGTH files count)

execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "files off the format (above); `clang-format -i FILE` mends one")
endif()
message(STATUS "${count} C++ files, all in the format")
