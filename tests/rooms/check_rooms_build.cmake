# Builds each case of an include in a room: ALLOWED ones must build, REFUSED ones must fail for
# the header that is not there, rather than for any other reason.
# Arguments: BUILD_DIR, ALLOWED and REFUSED (lists of target=header).
foreach(kind ALLOWED REFUSED)
  foreach(entry ${${kind}})
    string(REGEX REPLACE "=.*" "" target "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" header "${entry}")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(kind STREQUAL "ALLOWED" AND NOT status EQUAL 0)
      message(FATAL_ERROR "${target}: ${header} is allowed, but did not build:\n${output}")
    elseif(kind STREQUAL "REFUSED" AND status EQUAL 0)
      message(FATAL_ERROR "${target}: ${header} is not allowed, but built")
    elseif(kind STREQUAL "REFUSED" AND NOT output MATCHES "${header}: No such file|'${header}' file not found")
      message(FATAL_ERROR "${target}: ${header} failed, but not for want of the header:\n${output}")
    endif()
    message(STATUS "${target}: ${header}: ${kind}")
  endforeach()
endforeach()
