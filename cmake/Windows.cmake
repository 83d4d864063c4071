# SPDX-License-Identifier: GPL-3.0-or-later
# What a Windows program of this project needs beyond its sources.

# telvo_windows_resources(TARGET PRODUCT DESCRIPTION): the icon and the version information
# (resources/windows/program.rc.in), from the project's version.
function(telvo_windows_resources target product description)
  set(TELVO_RC_TARGET ${target})
  set(TELVO_RC_PRODUCT ${product})
  set(TELVO_RC_DESCRIPTION ${description})
  set(TELVO_WINDOWS_ICON ${PROJECT_SOURCE_DIR}/resources/windows/telvo-config.ico)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${TELVO_WINDOWS_ICON})
endfunction()

# telvo_import_qt_plugins(TARGET): a program linked with the static Qt carries its plugins: the
# windows platform that draws on the desktop, the offscreen one of the tests, and the JPEG
# reader of the pictures (PNG and BMP are built into QtGui).
function(telvo_import_qt_plugins target)
  qt_import_plugins(${target} INCLUDE Qt6::QWindowsIntegrationPlugin
                    Qt6::QOffscreenIntegrationPlugin Qt6::QJpegPlugin)
endfunction()
