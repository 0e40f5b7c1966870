cmake_minimum_required(VERSION 3.25)
# Run with -DBUILD_DIR=... -DSTAGE=...: installs the build under STAGE (as DESTDIR, prefix /usr)
# and fails unless every installed file is where it belongs.
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(program velmora-pos-tester cardreader-sim cardreader-sale)
  if(NOT EXISTS ${STAGE}/usr/bin/${program} OR IS_DIRECTORY ${STAGE}/usr/bin/${program})
    message(FATAL_ERROR "missing program ${program}")
  endif()
endforeach()

set(desktop ${STAGE}/usr/share/applications/velmora-pos-tester.desktop)
file(STRINGS ${desktop} entries)
foreach(wanted "Exec=velmora-pos-tester" "Icon=velmora-pos-tester" "Type=Application")
  if(NOT wanted IN_LIST entries)
    message(FATAL_ERROR "${desktop} lacks ${wanted}")
  endif()
endforeach()

set(icon ${STAGE}/usr/share/icons/hicolor/32x32/apps/velmora-pos-tester.png)
file(READ ${icon} header LIMIT 26 HEX)
# PNG signature, then IHDR: 32 x 32, 8 bits per channel, RGBA.
if(NOT header MATCHES "^89504e470d0a1a0a0000000d4948445200000020000000200806$")
  message(FATAL_ERROR "${icon} is not a 32x32 RGBA PNG: ${header}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(LENGTH installed count)
if(NOT count EQUAL 11)
  message(FATAL_ERROR "expected 11 installed files, found: ${installed}")
endif()
