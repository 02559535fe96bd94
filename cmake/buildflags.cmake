# QUORVEL_DPKG_BUILDFLAGS: every file compiled and linked with what
# dpkg-buildflags gives, as Debian builds its packages, with all of its
# hardening on: fortified functions, the stack protector, read-only
# relocations bound at start. They come after the build type's own flags, so
# Debian's optimisation level holds; DEB_BUILD_MAINT_OPTIONS and the DEB_*
# variables of the environment are honoured as dpkg-buildflags reads them.
if(NOT QUORVEL_DPKG_BUILDFLAGS)
  return()
endif()
find_program(QUORVEL_DPKG_BUILDFLAGS_TOOL dpkg-buildflags REQUIRED)
foreach(_kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  # The source folder is the one whose paths -ffile-prefix-map takes off.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
                          ${QUORVEL_DPKG_BUILDFLAGS_TOOL} --get ${_kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed")
  endif()
  separate_arguments(_dpkg_${_kind} UNIX_COMMAND "${_flags}")
endforeach()
list(JOIN _dpkg_CPPFLAGS " " _shown_cpp)
list(JOIN _dpkg_CXXFLAGS " " _shown)
list(JOIN _dpkg_LDFLAGS " " _shown_ld)
message(STATUS "dpkg-buildflags: ${_shown_cpp} ${_shown}; linking ${_shown_ld}")
add_compile_options(${_dpkg_CPPFLAGS}
                    "$<$<COMPILE_LANGUAGE:C>:${_dpkg_CFLAGS}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${_dpkg_CXXFLAGS}>")
add_link_options(${_dpkg_LDFLAGS})
