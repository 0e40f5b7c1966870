# Installs the programs, their manual pages, the desktop entry, the AppStream metadata and the
# icon where a Linux desktop expects them, and packs them as a Debian package that lintian
# accepts.
include(GNUInstallDirs)
install(TARGETS ${CARDREADER_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/velmora-pos-tester.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/invalid.velmora.postester.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon in the hicolor theme: the window's 32 px, the larger ones that software centres list
# (48 px at least, 64 and more preferred) and the scalable drawing, all from scripts/draw-icon.py.
foreach(size 32 48 64 128)
  set(file app/icons/card-reader-${size}.png)
  if(size EQUAL 32)
    set(file app/icons/card-reader.png)
  endif()
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME velmora-pos-tester.png)
endforeach()
install(FILES app/icons/card-reader.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME velmora-pos-tester.svg)

# Manual pages: the two command-line programs' from their own --help by help2man, with the
# synopsis, exit statuses, examples and more from packaging/PROGRAM.h2m; the window takes no
# options, so its page is written once. All compressed as Debian wants them.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_pages)
foreach(program cardreader-sale cardreader-sim)
  if(program STREQUAL cardreader-sale)
    set(name "run card-reader sales from the command line and check the replies")
  else()
    set(name "a card-reader service simulator on 127.0.0.1")
  endif()
  add_custom_command(
    OUTPUT ${man_dir}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${HELP2MAN} --no-info --section=1 --name=${name} --output=${man_dir}/${program}.1
            --include=${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
            --no-discard-stderr $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${man_dir}/${program}.1
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${man_dir}/${program}.1.gz)
endforeach()
add_custom_command(
  OUTPUT ${man_dir}/velmora-pos-tester.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/velmora-pos-tester.1
          > ${man_dir}/velmora-pos-tester.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/velmora-pos-tester.1
  VERBATIM)
list(APPEND man_pages ${man_dir}/velmora-pos-tester.1.gz)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${man_pages} ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-pos-tester)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
# Lines of at most 80 characters, as Debian's policy asks; the empty line separates paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A desktop tool for the people who integrate, support and write card-reader"
  "payment services: type an amount and the service's port, press send, and it"
  "runs one sale against the card-reader service on 127.0.0.1, then shows the"
  "twelve reply values and the status message in green, red or black."
  ""
  "cardreader-sale runs the same sale from the command line, repeated with"
  "round-trip times, and checks a reply for what the tool reads differently"
  "from its writer's intent; cardreader-sim simulates a service, to try the"
  "tool without a terminal.")
# The libraries the programs link, found by dpkg-shlibdeps; the platform plugin and the font
# are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wine")
include(CPack)
