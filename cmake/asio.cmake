# Standalone Asio from Debian's libasio-dev: header-only and the same for every target. Its
# headers sit among the build machine's own, which a cross build must not see, so a cross build
# reaches them through links of their own.
find_path(CARDREADER_ASIO_INCLUDE_DIR asio.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(asio_include_dir ${CARDREADER_ASIO_INCLUDE_DIR})
if(CMAKE_CROSSCOMPILING)
  set(asio_include_dir ${CMAKE_BINARY_DIR}/asio-include)
  file(MAKE_DIRECTORY ${asio_include_dir})
  file(CREATE_LINK ${CARDREADER_ASIO_INCLUDE_DIR}/asio.hpp ${asio_include_dir}/asio.hpp SYMBOLIC)
  file(CREATE_LINK ${CARDREADER_ASIO_INCLUDE_DIR}/asio ${asio_include_dir}/asio SYMBOLIC)
endif()
add_library(cardreader_asio INTERFACE)
target_include_directories(cardreader_asio SYSTEM INTERFACE ${asio_include_dir})
find_package(Threads REQUIRED)
target_link_libraries(cardreader_asio INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(cardreader_asio INTERFACE _WIN32_WINNT=0x0A00)
  target_link_libraries(cardreader_asio INTERFACE ws2_32 mswsock)
endif()
