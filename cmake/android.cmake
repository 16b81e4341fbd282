# Dependencies of the Android build (arm64-v8a), configured with the NDK's toolchain file:
#
#   cmake -S . -B build/android -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=$ANDROID_NDK/build/cmake/android.toolchain.cmake \
#         -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=android-24 \
#         -DGAMECORE_ANDROID_PREFIX=/path/to/prebuilt/arm64-v8a
#
# EGL, GLESv2, log and zlib are the NDK's own. Everything else is prebuilt for arm64-v8a under
# GAMECORE_ANDROID_PREFIX (headers in include/, static or shared libraries in lib/; the README
# lists the files) and becomes an imported target under the name the desktop build gets from its
# packages, so the folders' CMakeLists are the same for both. Only libgamecore.so is built: the
# tests and the desktop programs need the desktop.

set(GAMECORE_ANDROID_PREFIX "" CACHE PATH "Prebuilt arm64-v8a dependencies (include/, lib/)")
if(NOT IS_DIRECTORY "${GAMECORE_ANDROID_PREFIX}/include" OR NOT IS_DIRECTORY "${GAMECORE_ANDROID_PREFIX}/lib")
  message(FATAL_ERROR "GAMECORE_ANDROID_PREFIX must name a folder with include/ and lib/ "
                      "(prebuilt arm64-v8a dependencies), not '${GAMECORE_ANDROID_PREFIX}'")
endif()
set(GAMECORE_TESTS OFF CACHE BOOL "Build the tests" FORCE)
set(GAMECORE_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# The NDK's system libraries.
#   gamecore_ndk_library(TARGET NAME)
function(gamecore_ndk_library target name)
  find_library(GAMECORE_NDK_${name} ${name})
  if(NOT GAMECORE_NDK_${name})
    message(FATAL_ERROR "the NDK's lib${name} was not found: is the NDK's toolchain file in use?")
  endif()
  add_library(${target} UNKNOWN IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${GAMECORE_NDK_${name}})
endfunction()

gamecore_ndk_library(PkgConfig::EGL EGL)
gamecore_ndk_library(PkgConfig::GLES2 GLESv2)
gamecore_ndk_library(Android::log log)

# A library from the prebuilt folder; INCLUDES are folders below include/ besides include/ itself,
# LINK what it needs in turn.
#   gamecore_prebuilt(TARGET NAMES name... [INCLUDES dir...] [LINK target...])
function(gamecore_prebuilt target)
  cmake_parse_arguments(P "" "" "NAMES;INCLUDES;LINK" ${ARGN})
  string(MAKE_C_IDENTIFIER "GAMECORE_PREBUILT_${target}" found)
  find_library(${found} NAMES ${P_NAMES} PATHS ${GAMECORE_ANDROID_PREFIX}/lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${found})
    message(FATAL_ERROR "none of the libraries ${P_NAMES} is in ${GAMECORE_ANDROID_PREFIX}/lib")
  endif()
  set(includes ${GAMECORE_ANDROID_PREFIX}/include)
  foreach(dir ${P_INCLUDES})
    list(APPEND includes ${GAMECORE_ANDROID_PREFIX}/include/${dir})
  endforeach()
  add_library(${target} UNKNOWN IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${found}}
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_LINK_LIBRARIES "${P_LINK}")
endfunction()

gamecore_prebuilt(OpenSSL::Crypto NAMES crypto)
gamecore_prebuilt(OpenSSL::SSL NAMES ssl LINK OpenSSL::Crypto)
gamecore_prebuilt(CURL::libcurl NAMES curl LINK OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
gamecore_prebuilt(PNG::PNG NAMES png16 png LINK ZLIB::ZLIB)
gamecore_prebuilt(JPEG::JPEG NAMES jpeg)
gamecore_prebuilt(Freetype::Freetype NAMES freetype INCLUDES freetype2 LINK ZLIB::ZLIB)
gamecore_prebuilt(PkgConfig::LUAJIT NAMES luajit-5.1 luajit INCLUDES luajit-2.1)
gamecore_prebuilt(PkgConfig::TINYXML2 NAMES tinyxml2)
gamecore_prebuilt(PkgConfig::AMRNB NAMES opencore-amrnb)
gamecore_prebuilt(PkgConfig::LIBDEFLATE NAMES deflate)

# Header-only.
find_path(GAMECORE_GLM_INCLUDE_DIR glm/glm.hpp PATHS ${GAMECORE_ANDROID_PREFIX}/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(glm::glm INTERFACE IMPORTED)
set_target_properties(glm::glm PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${GAMECORE_GLM_INCLUDE_DIR})
find_path(RAPIDXML_INCLUDE_DIR rapidxml.hpp PATHS ${GAMECORE_ANDROID_PREFIX}/include PATH_SUFFIXES rapidxml
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h PATHS ${GAMECORE_ANDROID_PREFIX}/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
