# cmake -DBUILD=<build tree> -DPREFIX=<empty folder> -DPRIVATE=<private folder relative to bin>
#       -DHELPERDIR=<helper folder relative to bin> -DAPP_ID=<AppStream id>
#       -DMODULES=<module files, ;-separated> -DHELPERS=<helper programs, ;-separated>
#       -P check_install.cmake
# Installs the build into PREFIX and checks the installed tree: the modules
# and helpers where the executable looks for them, the libraries they need
# found, the desktop entry and AppStream metadata valid, the copyright file
# and the manual page there.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

function(require path)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

require(bin/quorvel)
# The executable's own rule: its folder plus the private folder it was built with.
foreach(kind MODULES HELPERS)
  set(dir ${PRIVATE})
  if(kind STREQUAL "HELPERS")
    set(dir ${HELPERDIR})
  endif()
  foreach(module IN LISTS ${kind})
    require(bin/${dir}/${module})
    if(EXISTS ${PREFIX}/bin/${module})
      message(FATAL_ERROR "${module} installed beside the executable")
    endif()
    execute_process(COMMAND ldd ${PREFIX}/bin/${dir}/${module} OUTPUT_VARIABLE deps RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR deps MATCHES "not found")
      message(FATAL_ERROR "${module} does not resolve:\n${deps}")
    endif()
  endforeach()
endforeach()
require(share/doc/quorvel/copyright)
require(share/man/man1/quorvel.1.gz)

require(share/applications/quorvel.desktop)
require(share/icons/hicolor/scalable/apps/quorvel.svg)
foreach(size 16 24 32 48 64 128 256)
  set(png ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/quorvel.png)
  require(share/icons/hicolor/${size}x${size}/apps/quorvel.png)
  # A PNG of the named size: its header's width and height.
  file(READ ${png} header LIMIT 24 HEX)
  math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${header}" 32 16 dims)
  string(REGEX REPLACE "^0x" "" hex "${expected}")
  string(LENGTH "${hex}" len)
  math(EXPR pad "8 - ${len}")
  string(REPEAT "0" ${pad} zeros)
  string(TOLOWER "${zeros}${hex}${zeros}${hex}" want)
  if(NOT header MATCHES "^89504e47" OR NOT dims STREQUAL want)
    message(FATAL_ERROR "${png} is not a ${size}x${size} PNG")
  endif()
endforeach()
require(share/metainfo/${APP_ID}.metainfo.xml)

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/quorvel.desktop
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop entry:\n${out}")
endif()

find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "AppStream metadata:\n${out}")
  endif()
else()
  message(STATUS "appstreamcli missing: AppStream metadata not validated")
endif()
file(REMOVE_RECURSE ${PREFIX})
