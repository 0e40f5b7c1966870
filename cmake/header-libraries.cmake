# Header-only libraries from Debian: standalone Asio (libasio-dev), CLI11 (libcli11-dev) and
# JSON for Modern C++ (nlohmann-json3-dev).
# They are the same for every target, but their headers sit among the build machine's own,
# which a cross build must not see, so a cross build reaches them through links of its own.
function(cardreader_header_library name header)
  find_path(${name}_INCLUDE_DIR ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include_dir ${${name}_INCLUDE_DIR})
  if(CMAKE_CROSSCOMPILING)
    set(include_dir ${CMAKE_BINARY_DIR}/host-headers/${name})
    file(MAKE_DIRECTORY ${include_dir})
    foreach(entry ${ARGN})
      file(CREATE_LINK ${${name}_INCLUDE_DIR}/${entry} ${include_dir}/${entry} SYMBOLIC)
    endforeach()
  endif()
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${include_dir})
endfunction()

cardreader_header_library(cardreader_asio asio.hpp asio.hpp asio)
find_package(Threads REQUIRED)
target_link_libraries(cardreader_asio INTERFACE Threads::Threads)
# Asio allocates with aligned_alloc only where libstdc++ has said it has one, which a file that
# includes Asio before any standard header has not yet: such a file would allocate with operator
# new what another frees with free. One choice for every file.
target_compile_definitions(cardreader_asio INTERFACE ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(WIN32)
  target_compile_definitions(cardreader_asio INTERFACE _WIN32_WINNT=0x0A00)
  target_link_libraries(cardreader_asio INTERFACE ws2_32 mswsock)
endif()

cardreader_header_library(cardreader_cli11 CLI/CLI.hpp CLI)

cardreader_header_library(cardreader_json nlohmann/json.hpp nlohmann)
