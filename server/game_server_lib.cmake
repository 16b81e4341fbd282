# The game server's code as a library: the executable links it, and the network tests run the
# same server in-process (also in the ThreadSanitizer build, which skips this folder).
if(NOT TARGET gamecore_game_server)
  add_library(gamecore_game_server STATIC ${PROJECT_SOURCE_DIR}/server/game_server.cpp)
  target_include_directories(gamecore_game_server PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(gamecore_game_server PUBLIC ZLIB::ZLIB Threads::Threads)
endif()
