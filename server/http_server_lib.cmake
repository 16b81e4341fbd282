# The update server's code as a library: the executable links it, and the HTTP tests run the same
# server in-process (also in the ThreadSanitizer build, which skips this folder).
# Debian's cpp-httplib is a compiled library; its pkg-config flags select the same TLS and
# compression build the library was made with.
if(NOT TARGET gamecore_http_server)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(gamecore_http_server STATIC ${PROJECT_SOURCE_DIR}/server/http_server.cpp)
  target_include_directories(gamecore_http_server PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(gamecore_http_server PRIVATE PkgConfig::CPPHTTPLIB
                        PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
