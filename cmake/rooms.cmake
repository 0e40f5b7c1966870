# The rooms of the house as the compiler sees them. Each room's library publishes an include
# folder of its own in the build tree, which holds links to that room's headers and nothing
# else, under the same path as in the tree ("exchange/sale_exchange.h"). A library sees the
# rooms it links and no other: an include that the plan of rooms does not allow names a file
# that is not there, and fails to build.
#
# The tree itself is on no include path. A quoted include is looked for beside the including
# file first, which the links cannot guard: tests/check_room_includes.py fails on an include
# that would be found that way in another room (a subfolder, or "..").

# Publishes the headers directly in FOLDER (a path from the top of the tree) as TARGET's room.
function(cardreader_room target folder)
  set(root ${CMAKE_BINARY_DIR}/rooms/${target})
  set(source ${PROJECT_SOURCE_DIR}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h ${source}/*.inc)
  # Made afresh at each configure, so that a header removed leaves no link behind.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${headers})
    file(CREATE_LINK ${source}/${header} ${root}/${folder}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
