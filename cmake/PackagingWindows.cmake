# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer (CPack's NSIS generator, with Debian's nsis) and a zip of the same files.
# Everything sits in one folder, as Windows programs do: telvo-config.exe and telvoctl.exe, the
# pictures in pictures\ (pages/CMakeLists.txt), the licence. The installer adds a Start-menu
# entry for the window and an uninstaller; `/S /D=<folder>` installs without asking.
#   cpack --config build/windows/CPackConfig.cmake -B build/windows/packages
install(TARGETS telvoctl RUNTIME DESTINATION .)
if(TARGET telvo-config)
  install(TARGETS telvo-config RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_PACKAGE_NAME telvo-config)
set(CPACK_PACKAGE_VENDOR "Telvo Config Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME telvo-config-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Telvo Config")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Telvo Config")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The programs are stripped: the build keeps its debug information, the installer need not.
set(CPACK_STRIP_FILES ON)

set(icon ${PROJECT_SOURCE_DIR}/resources/windows/telvo-config.ico)
set(CPACK_NSIS_MUI_ICON ${icon})
set(CPACK_NSIS_MUI_UNIICON ${icon})
set(CPACK_NSIS_DISPLAY_NAME "Telvo Config ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Telvo Config")
set(CPACK_NSIS_INSTALLED_ICON_NAME telvo-config.exe)
# The Start-menu entry: the window, from the top of the installed folder.
set(CPACK_PACKAGE_EXECUTABLES "telvo-config;Telvo Config")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for 64-bit programs: it installs into the 64-bit Program Files, and runs
# where Windows (or Wine) has no 32-bit layer.
set(CPACK_NSIS_DEFINES "Unicode true\nTarget amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
include(CPack)
