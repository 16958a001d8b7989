# Starts the game with a video driver that does not exist: it must print
# SDL's reason on standard output and exit with status 1.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=no-such-driver ${GAME}
  WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 30)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "exit status was '${status}', expected 1 (stdout: '${out}', stderr: '${err}')")
endif()
if(NOT out STREQUAL "Can't init SDL: No available video device\n")
  message(FATAL_ERROR "standard output was '${out}'")
endif()
message(STATUS "exit 1 with: ${out}")
