# Usage: cmake -DSOURCE_DIR=... -DPROJECT_VERSION=... -P check_windows_page.cmake
# The Windows page, docs/windows.md, holds docs/windows-readme.txt, the readme.txt of the Windows
# programs, word for word (with the version filled in) between its two marker lines.
file(READ ${SOURCE_DIR}/docs/windows.md readme)
file(READ ${SOURCE_DIR}/docs/windows-readme.txt windows_readme)
string(CONFIGURE "${windows_readme}" windows_readme @ONLY)
set(begin "<!-- From here to the end marker: docs/windows-readme.txt, the readme.txt of the Windows programs. Change it there and copy it here. -->\n\n")
set(end "\n<!-- End of docs/windows-readme.txt. -->")
string(FIND "${readme}" "${begin}" from)
string(FIND "${readme}" "${end}" to)
if(from EQUAL -1 OR to EQUAL -1)
  message(FATAL_ERROR "docs/windows.md lacks the marker lines around docs/windows-readme.txt:\n${begin}${end}")
endif()
string(LENGTH "${begin}" begin_length)
math(EXPR from "${from} + ${begin_length}")
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${readme}" ${from} ${length} section)
if(NOT section STREQUAL windows_readme)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-page-section.txt "${section}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-readme.txt "${windows_readme}")
  execute_process(COMMAND diff -u ${CMAKE_CURRENT_BINARY_DIR}/windows-readme.txt
                          ${CMAKE_CURRENT_BINARY_DIR}/windows-page-section.txt)
  message(FATAL_ERROR "docs/windows.md differs from docs/windows-readme.txt (above)")
endif()
