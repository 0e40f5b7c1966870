# Lays the programs out for a Windows PC that has neither Qt nor MinGW, as windeployqt would:
# the programs with Qt's DLLs and the MinGW runtime beside them, the platform plugin under
# platforms/ and the style under styles/, and packs them as one zip.
install(TARGETS ${CARDREADER_PROGRAMS} RUNTIME DESTINATION .)
foreach(module Core Gui Widgets Network HttpServer)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES ${CARDREADER_MINGW_RUNTIME} DESTINATION .)
install(FILES LICENSE DESTINATION .)

# Every notice that what the zip holds asks for, as Debian ships it with the sources it built
# them from: Qt's DLLs and plugins; Qt HTTP Server (GPL-3), which the simulator links; the GCC runtime (GPL-3 with the GCC Runtime Library
# Exception, whose text is in that copyright file); winpthreads; and the header-only libraries
# that the command-line programs compile in: CLI11, Asio and JSON for Modern C++.
# tests/check_zip.sh holds the zip to it.
install(DIRECTORY ${CARDREADER_QT_PREFIX}/share/licenses/qt/ DESTINATION licenses/qt)
install(DIRECTORY ${CARDREADER_QT_PREFIX}/share/licenses/qthttpserver/
        DESTINATION licenses/qthttpserver)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses/gcc-runtime
        RENAME copyright.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses/gcc-runtime RENAME GPL-3.txt)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licenses/winpthreads
        RENAME copyright.txt)
install(FILES /usr/share/doc/libcli11-dev/copyright DESTINATION licenses/cli11 RENAME copyright.txt)
install(FILES /usr/share/doc/libasio-dev/copyright DESTINATION licenses/asio RENAME copyright.txt)
install(FILES /usr/share/doc/nlohmann-json3-dev/copyright DESTINATION licenses/nlohmann-json
        RENAME copyright.txt)

# Nothing in the zip needs its symbols: the programs and every DLL go in stripped, which
# makes the zip a third of its size (CPACK_STRIP_FILES would strip only our own programs).
install(CODE "
  file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\"
                             \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

# The readme for Windows users: as Notepad reads Persian text, UTF-8 with its byte-order mark and
# CR LF line ends. Its text also opens the Windows page, docs/windows.md (tests/check_windows_page.cmake).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/windows-readme.txt)
file(READ docs/windows-readme.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\n" "\r\n" readme "${readme}")
string(ASCII 239 187 191 utf8_byte_order_mark)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/readme.txt "${utf8_byte_order_mark}${readme}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/readme.txt DESTINATION .)

# The zip, and the installer made from the same install tree by cmake/windows-msi.cmake.
set(CPACK_GENERATOR ZIP External)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
# Beside each, its SHA-256 (FILE.sha256, as sha256sum writes it), by which a download is checked
# against the one published: neither is signed.
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/windows-msi.cmake)
set(CPACK_CARDREADER_WXS ${PROJECT_SOURCE_DIR}/packaging/velmora-pos-tester.wxs)
set(CPACK_CARDREADER_ICON ${PROJECT_SOURCE_DIR}/app/icons/card-reader.ico)
# Every version of the installer carries it, which makes a newer one replace an older one.
set(CPACK_CARDREADER_UPGRADE_CODE "{5D0F6B2E-8C43-4F37-9A51-2F4C7E0B6A19}")
include(CPack)
