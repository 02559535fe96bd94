# Run by cpack on the files it has staged, after CMake's stripping: takes off
# what Debian's own stripping does besides the symbols, the compilers' names
# (.comment) and the .note section (the build id, .note.gnu.build-id, stays).
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_QUORVEL_OBJCOPY} --remove-section=.comment --remove-section=.note "${_file}"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "objcopy could not take the unneeded sections off ${_file}")
    endif()
  endif()
endforeach()
