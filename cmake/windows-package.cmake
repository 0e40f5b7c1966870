# Lays the programs out for a Windows PC that has neither Qt nor MinGW, as windeployqt would:
# the programs with Qt's DLLs and the MinGW runtime beside them, the platform plugin under
# platforms/ and the style under styles/, and packs them as one zip.
install(TARGETS ${CARDREADER_PROGRAMS} RUNTIME DESTINATION .)
foreach(module Core Gui Widgets Network)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES ${CARDREADER_MINGW_RUNTIME} DESTINATION .)
install(FILES LICENSE DESTINATION .)
install(DIRECTORY ${CARDREADER_QT_PREFIX}/share/licenses/qt/ DESTINATION licenses/qt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
include(CPack)
