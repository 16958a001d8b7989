# Run by CPack once the files to pack are staged: when SOURCE_DATE_EPOCH is
# set, every staged file and folder takes that time. NSIS stores each file's
# time in the installer as it finds it, and the files staged from the build
# carry the time they were built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "no staged files in '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
execute_process(
  COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "setting the staged files' times failed: ${status}")
endif()
