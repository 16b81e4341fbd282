# Folder libraries register themselves here so that libgamecore.so links them all.
set(GAMECORE_LIBRARIES "" CACHE INTERNAL "")
# Each library owns an area: the folder its sources are in (engine/<layer> for the engine's
# layers). See cmake/layers.cmake for what a library's area may include.
function(gamecore_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES GAMECORE_AREA "${area}")
  if(GAMECORE_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
  set(GAMECORE_LIBRARIES ${GAMECORE_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

function(gamecore_area name area)
  set_target_properties(${name} PROPERTIES GAMECORE_AREA "${area}")
endfunction()

# For Android the same targets come from the NDK and prebuilt libraries.
if(ANDROID)
  include(${CMAKE_CURRENT_LIST_DIR}/android.cmake)
  return()
endif()

# System dependencies, as installed by scripts/setup.sh. Nothing is vendored.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(CURL REQUIRED)
find_package(glm REQUIRED)
if(GAMECORE_TESTS)
  find_package(GTest REQUIRED)
endif()

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(GLFW IMPORTED_TARGET glfw3)   # optional: the desktop window view

find_path(RAPIDXML_INCLUDE_DIR rapidxml.hpp PATH_SUFFIXES rapidxml REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
