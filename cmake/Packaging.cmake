# SPDX-License-Identifier: GPL-3.0-or-later
# Installation layout and the Debian packages. One build makes two packages:
#   telvoctl      (component cli) telvoctl and telvo-sim, their manual pages, the bash
#                 completion and the optional udev rule; no graphical libraries
#   telvo-config  (component gui) the window, its pictures, desktop file, icons and metainfo;
#                 depends on telvoctl of the same version
# Install rules without a component (the pictures, in pages/) belong to gui.
# On Windows an installer and a zip instead (cmake/PackagingWindows.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

set(TELVO_HOMEPAGE "https://telvo.org/telvo-config")
set(TELVO_MAINTAINER "Telvo Config Software maintainers <telvo-config@telvo.org>")
set(TELVO_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/resources/debian)

# The version is stated again in the changelog and the metainfo; all three must agree.
file(STRINGS ${TELVO_DEBIAN_DIR}/changelog changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^telvo-config \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "resources/debian/changelog starts with '${changelogTop}': its first "
                      "entry must be for version ${PROJECT_VERSION}")
endif()
if(TELVO_GUI)
  set(metainfo ${PROJECT_SOURCE_DIR}/resources/${TELVO_APP_ID}.metainfo.xml)
  file(STRINGS ${metainfo} latestRelease REGEX "<release " LIMIT_COUNT 1)
  if(NOT latestRelease MATCHES "version=\"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "The first release in ${metainfo} must be version ${PROJECT_VERSION}")
  endif()
endif()

# Manual pages and the changelog go in gzip -9 -n (no name or time stamp inside).
find_program(TELVO_GZIP gzip REQUIRED)
set(TELVO_GZIPPED_DIR ${PROJECT_BINARY_DIR}/gzipped)
set(gzipped)
function(telvo_gzip source output)
  add_custom_command(OUTPUT ${TELVO_GZIPPED_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TELVO_GZIPPED_DIR}
    COMMAND ${TELVO_GZIP} -9 -n -c ${source} > ${TELVO_GZIPPED_DIR}/${output}
    DEPENDS ${source}
    VERBATIM)
  set(gzipped ${gzipped} ${TELVO_GZIPPED_DIR}/${output} PARENT_SCOPE)
endfunction()
telvo_gzip(${TELVO_DEBIAN_DIR}/changelog changelog.gz)

# Each program with its manual page; a program not built here is left out.
set(TELVO_PROGRAMS telvoctl:cli telvo-sim:cli telvo-config:gui)
foreach(entry ${TELVO_PROGRAMS})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 program)
  list(GET entry 1 component)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    telvo_gzip(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${program}.1.gz)
    install(FILES ${TELVO_GZIPPED_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${component})
  endif()
endforeach()
add_custom_target(telvo_gzipped ALL DEPENDS ${gzipped})

install(FILES ${PROJECT_SOURCE_DIR}/resources/bash-completion/telvoctl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
# The udev rule is optional: it is installed for the owner to copy into /etc/udev/rules.d/, not
# activated by the package.
install(FILES ${PROJECT_SOURCE_DIR}/resources/70-telvo-serial.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/telvoctl/udev COMPONENT cli)

if(TELVO_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${TELVO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${TELVO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)
  install(DIRECTORY ${TELVO_ICON_THEME_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          COMPONENT gui)
endif()

# Each package's copyright and changelog, where Debian keeps them.
set(TELVO_COMPONENT_PACKAGES cli:telvoctl gui:telvo-config)
foreach(entry ${TELVO_COMPONENT_PACKAGES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  install(FILES ${TELVO_DEBIAN_DIR}/copyright ${TELVO_GZIPPED_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvo-config)
set(CPACK_PACKAGE_VENDOR "Telvo Config Software")
set(CPACK_PACKAGE_CONTACT "${TELVO_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TELVO_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TELVO_GUI)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
# The window's package depends on telvoctl of exactly its own version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_GUI_DEPENDS cli)

# Each description: the summary, then lines of prose under 80 characters; an empty line
# separates paragraphs. A single string each, so that no ";" of a CMake list gets in. CPack
# would put the project's summary before each package's own unless it is CPack's placeholder.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME telvoctl)
set(CPACK_DEBIAN_CLI_DESCRIPTION "\
command-line tool for the Telvo gyro stabiliser
telvoctl reads, writes and calibrates a Telvo gyro stabiliser for model
aircraft over its USB serial adapter, from a terminal or a script. It saves
the gyro's 26 settings as a CSV file and writes such a file back, reading
every value back until the gyro echoes it, and sends the six accelerometer
calibration commands. Its exit status tells a script what went wrong.

telvo-sim plays the gyro on a pseudo-terminal, with faults to order, for
trying the tools without one.

An optional udev rule lets the user at the computer open the usual gyro
adapters (CP210x, CH340/CH341, FTDI, PL2303) without joining the dialout
group.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME telvo-config)
set(CPACK_DEBIAN_GUI_DESCRIPTION "\
configuration tool for the Telvo gyro stabiliser
Telvo Config reads the settings of a Telvo gyro stabiliser for model aircraft
over its USB serial adapter and shows them on five pages: wing type,
mounting, gains, offset angles and the accelerometer calibration. It writes
them back, reading every value back until the gyro echoes it, restores the
factory defaults, and saves and loads a configuration as a CSV file.

The command-line tool telvoctl, in its own package, does the same jobs from
a terminal or a script.")
# The X11 platform plugin, and a font that has the full-width colon of the labels.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-droid-fallback")

# A build with debug information gives a -dbgsym package per package and stripped programs in
# the packages themselves; a build without is stripped.
string(TOUPPER "${CMAKE_BUILD_TYPE}" buildType)
if(" ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${buildType}} " MATCHES " -g[0-9]* ")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
