# The version a package of this build carries, and its changelog entry: the
# project's version, and in a git checkout the number of commits up to the
# one built and that commit's hash, so that every build is told apart and apt
# takes a later commit for a newer package:
#   QUORVEL_PACKAGE_VERSION  1.0.0.0+git412.2a1970a
#   QUORVEL_CHANGELOG_ENTRY  what the build is made of
#   QUORVEL_CHANGELOG_DATE   the commit's date (outside git: now, or
#                            SOURCE_DATE_EPOCH), as Debian's changelog writes it
# A new commit configures the build again, so the figures never go stale.

set(QUORVEL_PACKAGE_VERSION "${PROJECT_VERSION}")
set(QUORVEL_CHANGELOG_ENTRY "Release ${PROJECT_VERSION}.")
set(_epoch "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_rc EQUAL 0)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _count OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct%n%H
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _log OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" _log "${_log}")
    list(GET _log 0 _epoch)
    list(GET _log 1 _full)
    set(QUORVEL_PACKAGE_VERSION "${PROJECT_VERSION}+git${_count}.${_hash}")
    set(QUORVEL_CHANGELOG_ENTRY "Build of commit ${_full}.")
    # HEAD names the branch; the branch's file and HEAD's log move with each
    # commit, checkout and reset.
    set(_watch HEAD logs/HEAD)
    execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _ref OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
    if(_rc EQUAL 0)
      list(APPEND _watch ${_ref})
    endif()
    foreach(_name IN LISTS _watch)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${_name}
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(EXISTS "${_path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
      endif()
    endforeach()
  endif()
endif()

set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
endif()
string(TIMESTAMP QUORVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")
