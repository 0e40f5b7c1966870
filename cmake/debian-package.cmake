# Installs the programs, the desktop entry and the icon where a Linux desktop expects them, and
# packs them as a Debian package.
include(GNUInstallDirs)
install(TARGETS ${CARDREADER_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/velmora-pos-tester.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/icons/card-reader.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME velmora-pos-tester.png)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link, found by dpkg-shlibdeps; the platform plugin and the font
# are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wine")
include(CPack)
