# The Windows build of the programs: Qt for Windows, which the set-up step puts in its cache
# (scripts/setup-debian.sh windows, through scripts/build-qt-windows.sh), and the MinGW runtime
# that Qt's DLLs and the programs share. Configuring only looks for Qt; it never builds it.
set(CARDREADER_QT_PREFIX "" CACHE PATH "Qt 6 for Windows (empty: the one scripts/build-qt-windows.sh set up)")
if(NOT CARDREADER_QT_PREFIX)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh --find
                  OUTPUT_VARIABLE qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE qt_found)
  if(NOT qt_found EQUAL 0)
    message(FATAL_ERROR "Qt for Windows is not set up yet. Run ./scripts/setup-debian.sh windows "
                        "(it builds Qt from Debian's source, about an hour, or unpacks a ready "
                        "archive from CARDREADER_QT_SEED), or point CARDREADER_QT_PREFIX at one.")
  endif()
  set(CARDREADER_QT_PREFIX ${qt_prefix} CACHE PATH "" FORCE)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${CARDREADER_QT_PREFIX})
# Qt's own tools (moc, uic, rcc) are Debian's, for the machine that builds.
set(QT_HOST_PATH /usr)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${multiarch}/cmake)

set(CARDREADER_MINGW_RUNTIME)
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
  endif()
  list(APPEND CARDREADER_MINGW_RUNTIME ${path})
endforeach()

# Where Wine finds the DLLs when the tests run from the build tree.
set(CARDREADER_WINEPATH ${CARDREADER_QT_PREFIX}/bin)
foreach(path ${CARDREADER_MINGW_RUNTIME})
  get_filename_component(dir ${path} DIRECTORY)
  list(APPEND CARDREADER_WINEPATH ${dir})
endforeach()
list(REMOVE_DUPLICATES CARDREADER_WINEPATH)
