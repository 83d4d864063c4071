# Installation layout and the Debian package.
foreach(program telvo-config telvoctl telvo-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/telvo-config.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/telvo-config.png)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/telvo-config.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/telvo-config.svg)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/telvo-config.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# The udev rule is optional: it is installed beside the data for the owner to copy into
# /etc/udev/rules.d/, not activated by the package.
install(FILES ${PROJECT_SOURCE_DIR}/resources/70-telvo-serial.rules
        DESTINATION ${TELVO_DATA_SUBDIR}/udev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvo-config)
set(CPACK_PACKAGE_VENDOR "Telvo Config Software")
set(CPACK_PACKAGE_CONTACT "Telvo Config Software <support@telvo-config.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for the Telvo gyro stabiliser")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads, edits and writes the settings of a Telvo gyro stabiliser over USB serial, saves\n"
    "and loads them as CSV files and runs the accelerometer calibration. Includes telvoctl\n"
    "for scripts and telvo-sim, a simulated gyro.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin, and a font that has the full-width colon of the labels.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-droid-fallback")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
