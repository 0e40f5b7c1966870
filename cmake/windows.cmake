# The Windows build of the programs: Qt for Windows, built from Debian's own source by
# scripts/build-qt-windows.sh (at once when its cache holds it already), and the MinGW runtime
# that Qt's DLLs and the programs share.
set(CARDREADER_QT_PREFIX "" CACHE PATH "Qt 6 for Windows (empty: built or found by scripts/build-qt-windows.sh)")
if(NOT CARDREADER_QT_PREFIX)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh
                  OUTPUT_VARIABLE qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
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
