#!/usr/bin/env bash
# The tests on the phone's CPU: cross-builds everything for aarch64 (RelWithDebInfo with line
# tables only, no sanitizers; the test programs' own sources at -O1) and runs every test under
# qemu-aarch64.
#
# The aarch64 libraries we build against come from Debian's arm64 packages, downloaded through a
# private apt state (its own package lists, an empty status file, no lock) and unpacked into
# build/arm64/sysroot. Nothing is installed for arm64 and the machine's dpkg is left alone: no
# foreign architecture is added and none of the machine's packages changes. The sysroot is kept
# between runs and made again only when the package list or this script's way of making it changes.
#   scripts/test-arm64.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh   # brings the cross compiler and qemu-user too

build=$PWD/build/arm64
sysroot=$build/sysroot
jobs=$(nproc)

# Our dependencies for aarch64: the development packages of scripts/setup.sh (but the desktop
# window's and the benchmarks'), and Mesa's EGL and software renderer; apt adds what they need.
mapfile -t packages < <(scripts/setup.sh --list | grep -e '-dev$' |
                        grep -vx -e libglfw3-dev -e libbenchmark-dev -e libbullet-dev -e libzip-dev)
packages+=(libegl-mesa0 libgl1-mesa-dri)

make_sysroot() {
  local apt=$build/apt
  local opts=(-o APT::Architecture=arm64 -o APT::Architectures=arm64
              -o Dir::State="$apt/state" -o Dir::State::status="$apt/status"
              -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 -qq)
  echo "test-arm64: making the aarch64 sysroot in $sysroot"
  rm -rf "$sysroot" "$apt/state"
  mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/status"
  apt-get "${opts[@]}" update
  apt-get "${opts[@]}" install --download-only --no-install-recommends -y "${packages[@]}" >/dev/null
  mkdir -p "$sysroot.partial"
  for deb in "$apt"/cache/archives/*.deb; do dpkg-deb -x "$deb" "$sysroot.partial"; done
  # Links into the target's root (libz.so -> /lib/...) must point inside the sysroot.
  find "$sysroot.partial" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfnr "$sysroot.partial$(readlink "$link")" "$link"
  done
  # So must the absolute paths that some packages' CMake files name (draco, assimp, GTest, ...).
  find "$sysroot.partial/usr/lib/aarch64-linux-gnu/cmake" "$sysroot.partial/usr/share/cmake" -name '*.cmake' \
       -exec sed -i 's|\([";: ]\)/usr/|\1${CMAKE_SYSROOT}/usr/|g' {} + 2>/dev/null || true
  mv "$sysroot.partial" "$sysroot"
  rm -f "$apt"/cache/archives/*.deb
}

# The sysroot is made again when the package list or the way it is made changes.
stamp=$({ printf '%s\n' "${packages[@]}"; declare -f make_sysroot; } | sha256sum | cut -c1-16)
if [ "$(cat "$sysroot/.gamecore-packages" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$sysroot.partial"
  make_sysroot
  echo "$stamp" >"$sysroot/.gamecore-packages"
fi

cat >"$build/toolchain.cmake.new" <<EOF
# Written by scripts/test-arm64.sh: Debian's aarch64 cross compiler against the sysroot beside it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "$sysroot")
set(CMAKE_FIND_ROOT_PATH "$sysroot")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "$sysroot")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "$sysroot")
set(ENV{PKG_CONFIG_LIBDIR} "$sysroot/usr/lib/aarch64-linux-gnu/pkgconfig:$sysroot/usr/share/pkgconfig")
EOF
# Rewritten only when it changes, so that an unchanged build is not configured anew.
cmp -s "$build/toolchain.cmake.new" "$build/toolchain.cmake" || mv "$build/toolchain.cmake.new" "$build/toolchain.cmake"
rm -f "$build/toolchain.cmake.new"

# Line tables (-g1) are what a crash's backtrace needs; full debug information made the build a
# quarter slower. The tests' own code runs a little under the emulator, so -O1 is enough for it.
cmake -S . -B "$build/out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAMECORE_UNITY=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DGAMECORE_TEST_COMPILE_OPTIONS=-O1 >/dev/null
cmake --build "$build/out" -j "$jobs"
ctest --test-dir "$build/out" --output-on-failure -j "$jobs" "$@"
