# cmake -DBINARY=<file> -DLIBRARY=<regular expression> -P not_needed.cmake
# Fails when a needed library named in BINARY's dynamic section matches LIBRARY.
execute_process(COMMAND readelf --dynamic ${BINARY}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
foreach(line IN LISTS needed)
  if(line MATCHES "${LIBRARY}")
    message(FATAL_ERROR "${BINARY} needs ${line}")
  endif()
endforeach()
message(STATUS "${BINARY} needs no ${LIBRARY}")
