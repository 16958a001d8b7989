# Run by CPack after it made the ZIP. The ZIP records each file's owner (the
# builder's uid and gid), its permissions as the builder's umask left them
# and its time: Debian's strip-nondeterminism zeroes the owners, keeps only
# 755 or 644, sorts the files and gives each SOURCE_DATE_EPOCH as its time,
# or the time of the build when that is unset. The times are written in UTC,
# since a ZIP's own time fields are local times.
find_program(STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism is needed to pack the ZIP: install it")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP time "%s" UTC)
endif()
foreach(zip ${CPACK_PACKAGE_FILES})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${STRIP_NONDETERMINISM} --type zip --timestamp ${time} ${zip}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism failed on ${zip}: ${status}")
  endif()
endforeach()
