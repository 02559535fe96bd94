# What `cmake --install` puts where, and the Debian package made from it; on
# Windows, the NSIS installer.

if(WIN32)
  # One folder under Program Files: the program and its download module beside
  # it, where the program looks for it first. Qt, libcurl and the compiler's
  # runtime are linked in.
  install(TARGETS quorvel RUNTIME DESTINATION .)
  install(TARGETS quorvel_http LIBRARY DESTINATION . RUNTIME DESTINATION .)
  # The licence, beside the program and on the installer's licence page.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_NAME Quorvel)
  set(CPACK_PACKAGE_VENDOR "Quorvel")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Euro currency converter with the central bank's reference rates")
  set(QUORVEL_INSTALLER_NAME "quorvel-${PROJECT_VERSION}-win64")
  set(CPACK_PACKAGE_FILE_NAME ${QUORVEL_INSTALLER_NAME})
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorvel)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quorvel)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DISPLAY_NAME Quorvel)
  set(CPACK_NSIS_PACKAGE_NAME Quorvel)
  # The Start menu's entry: Quorvel, starting quorvel.exe in the folder it is
  # installed in (CPack would point it at a bin folder otherwise).
  set(CPACK_PACKAGE_EXECUTABLES quorvel Quorvel)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  # What is installed is stripped: the symbols are for a debugger, not for
  # the user's disk.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_NSIS_MUI_ICON ${QUORVEL_ICO})
  set(CPACK_NSIS_MUI_UNIICON ${QUORVEL_ICO})
  set(CPACK_NSIS_INSTALLED_ICON_NAME quorvel.exe)
  set(CPACK_NSIS_URL_INFO_ABOUT "${QUORVEL_SITE_URL}")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # A 64-bit installer for a 64-bit program: it needs no 32-bit subsystem, and
  # sees the 64-bit Program Files and registry as the program does.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  # The rates file a run left goes with the program: beside the program when
  # it was installed into a folder of the user's, otherwise in the uninstalling
  # user's own local application data, with the folder when nothing else is
  # left in it. That folder is the user's even when the uninstaller works for
  # all users: the context is switched for these lines and then put back (the
  # all-users folder differs from the user's, which tells which it was).
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "Delete \\\"$INSTDIR\\\\temp.xml\\\""
    "Push $0"
    "StrCpy $0 \\\"$LOCALAPPDATA\\\""
    "SetShellVarContext current"
    "Delete \\\"$LOCALAPPDATA\\\\Quorvel\\\\temp.xml\\\""
    "Delete \\\"$LOCALAPPDATA\\\\Quorvel\\\\.temp.xml.*.part\\\""
    "RMDir \\\"$LOCALAPPDATA\\\\Quorvel\\\""
    "SetShellVarContext all"
    "StrCmp $0 \\\"$LOCALAPPDATA\\\" +2 0"
    "SetShellVarContext current"
    "Pop $0")
  string(REPLACE ";" "\\n" CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS}")
  include(CPack)
  return()
endif()

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quorvel_http LIBRARY DESTINATION ${QUORVEL_INSTALL_PRIVATEDIR})
if(TARGET quorvel-webview)
  # A helper program, not a command of its own; the engine's module, for
  # window systems that cannot embed its window, goes with the modules.
  install(TARGETS quorvel-webview RUNTIME DESTINATION ${QUORVEL_INSTALL_HELPERDIR})
  install(TARGETS quorvel_webengine LIBRARY DESTINATION ${QUORVEL_INSTALL_PRIVATEDIR})
endif()

# What a package says of itself in its documentation folder: the copyright
# and licences (the embedded libcurl's beside the program's), the changelog
# of this build, the manual page; and what lintian is to know of the
# embedded libcurl. Debian's tools want the changelog and the manual page
# compressed without a time stamp.
include(${PROJECT_SOURCE_DIR}/cmake/version.cmake)
set(CPACK_PACKAGE_CONTACT "Quorvel <contact@quorvel.net>")
set(_debian ${PROJECT_SOURCE_DIR}/desktop/debian)
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
file(READ ${_debian}/copyright _copyright)
set(_overrides "")
if(NOT QUORVEL_SYSTEM_CURL)
  file(READ ${_debian}/copyright-curl.in _part)
  string(APPEND _copyright "${_part}")
  file(READ ${_debian}/lintian-overrides-curl.in _part)
  string(APPEND _overrides "${_part}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/desktop/copyright CONTENT "${_copyright}" @ONLY)
if(_overrides)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/desktop/lintian-overrides CONTENT "${_overrides}" @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/desktop/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvel)
endif()
install(FILES ${CMAKE_BINARY_DIR}/desktop/copyright DESTINATION ${_docdir})
configure_file(${_debian}/changelog.in ${CMAKE_BINARY_DIR}/desktop/changelog @ONLY)
find_program(QUORVEL_GZIP gzip REQUIRED)
set(_gzipped)
foreach(_pair "${CMAKE_BINARY_DIR}/desktop/changelog|changelog.gz|${_docdir}"
              "${PROJECT_SOURCE_DIR}/desktop/quorvel.1|quorvel.1.gz|${CMAKE_INSTALL_MANDIR}/man1")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _name)
  list(GET _pair 2 _to)
  set(_gz ${CMAKE_BINARY_DIR}/desktop/${_name})
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${QUORVEL_GZIP} -9nc ${_from} > ${_gz}
    DEPENDS ${_from})
  list(APPEND _gzipped ${_gz})
  install(FILES ${_gz} DESTINATION ${_to})
endforeach()
add_custom_target(quorvel_docs ALL DEPENDS ${_gzipped})

# The desktop's menu entry, its icon and the software centres' description.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/quorvel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/desktop/quorvel.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/desktop/${QUORVEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${QUORVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(_icon ${PROJECT_SOURCE_DIR}/desktop/quorvel.svg)
install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Bitmap sizes for menus and docks that do not draw SVG, rendered from it.
find_program(QUORVEL_RSVG_CONVERT rsvg-convert REQUIRED)
set(_pngs)
foreach(size 16 24 32 48 64 128 256)
  set(_png ${CMAKE_BINARY_DIR}/desktop/icons/${size}x${size}/quorvel.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/desktop/icons/${size}x${size}
    COMMAND ${QUORVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_icon}
    DEPENDS ${_icon} VERBATIM)
  list(APPEND _pngs ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quorvel_icons ALL DEPENDS ${_pngs})

# cpack -G DEB: a package for /usr whose dependencies dpkg-shlibdeps finds
# from the executable, the modules and the helper (libcurl and the web engine
# are needed by those alone).
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_DEBIAN_PACKAGE_VERSION "${QUORVEL_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Euro currency converter with the central bank's reference rates")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts amounts between the euro and 34 other currencies at the European
Central Bank's daily euro foreign exchange reference rates, downloaded at
every start, and shows the maker's news pages.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUORVEL_SITE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The binaries stripped, their debug information left out (CPack's own debug
# package lists its files by the packaging folder's paths in its checksums).
set(CPACK_STRIP_FILES ON)
set(CPACK_QUORVEL_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debstrip.cmake)
# GIO is opened with dlopen, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-0 (>= 2.56)")
# Qt's Wayland platform, which no file of ours links: without it the program
# cannot start on a Wayland desktop that has no X server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
