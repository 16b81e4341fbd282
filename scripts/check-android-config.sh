#!/usr/bin/env bash
# A configure-only check of the Android build's CMake logic (cmake/android.cmake).
#
# No NDK is on these machines, so this compiles nothing for Android. It lays out a stand-in for
# the NDK's sysroot and for the prebuilt folder, with empty files under the names the real ones
# have, configures with a toolchain file that does for CMake what the NDK's does (ANDROID set,
# an aarch64 compiler, that sysroot as the only root for libraries and headers), with pkg-config
# and GoogleTest out of reach, and checks what the build would make and link: libgamecore.so with
# the NDK's log, EGL, GLESv2 and zlib and every prebuilt library, the Java entry points, and
# neither tests nor desktop programs. What it cannot show is that the code compiles and links
# against the NDK: that takes the NDK (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh   # the aarch64 compiler

work=$PWD/build/android-check
rm -rf "$work"
ndk=$work/ndk-sysroot prefix=$work/prebuilt
ndk_libs=$ndk/usr/lib/aarch64-linux-android/24
mkdir -p "$ndk/usr/include" "$ndk_libs" "$prefix/lib" \
         "$prefix/include/"{luajit-2.1,freetype2,glm,rapidxml,rapidjson,opencore-amrnb}
for lib in log EGL GLESv2 z; do : >"$ndk_libs/lib$lib.so"; done
: >"$ndk/usr/include/zlib.h"
prebuilt_libs=(crypto ssl curl png16 jpeg freetype luajit-5.1 tinyxml2 opencore-amrnb deflate)
for lib in "${prebuilt_libs[@]}"; do : >"$prefix/lib/lib$lib.a"; done
: >"$prefix/include/glm/glm.hpp"
: >"$prefix/include/rapidxml/rapidxml.hpp"
: >"$prefix/include/rapidjson/document.h"

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ANDROID TRUE)
set(ANDROID_ABI arm64-v8a)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH "$ndk")
set(CMAKE_SYSTEM_LIBRARY_PATH /usr/lib/aarch64-linux-android/24)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

fail() { echo "check-android-config: $*" >&2; exit 1; }
cmake -S . -B "$work/out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DGAMECORE_ANDROID_PREFIX="$prefix" -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "the Android configuration failed"; }

targets=$(ninja -C "$work/out" -t targets all)
grep -q '^libgamecore\.so:' <<<"$targets" || fail "no libgamecore.so"
if grep -E '^[^:]*(gamecore-host|gamecore-tool|gamecore-server|_test)[^:/]*:' <<<"$targets"; then
  fail "tests or desktop programs are configured for Android"
fi
grep -q 'native_entries_android\.cpp\.o:' <<<"$targets" || fail "the Java entry points are not built"

link=$(ninja -C "$work/out" -t commands libgamecore.so | tail -n 1)
for lib in "${prebuilt_libs[@]}"; do
  grep -q -- "$prefix/lib/lib$lib\.a" <<<"$link" || fail "libgamecore.so does not link lib$lib.a"
done
for lib in log EGL GLESv2 z; do
  grep -q -- "$ndk_libs/lib$lib\.so" <<<"$link" || fail "libgamecore.so does not link the NDK's lib$lib"
done
echo "check-android-config: libgamecore.so links log, EGL, GLESv2, z and ${#prebuilt_libs[@]} prebuilt libraries; no tests, no desktop programs"
