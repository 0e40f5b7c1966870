// Compiled in one room with the include folders of the rooms it links, and nothing else: the
// header it includes is reached when the plan of rooms lets that room use it.
#include ROOM_FIXTURE_HEADER
