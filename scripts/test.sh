#!/usr/bin/env bash
# The test command: installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer
# and runs every test, then builds the threaded tests with ThreadSanitizer and runs those, then
# cross-builds for aarch64 and runs every test under qemu-aarch64 (scripts/test-arm64.sh), and
# checks the Android build's configuration (scripts/check-android-config.sh).
# The sanitizer builds are unity builds of the libraries with line-table debug information (-g1:
# sanitizer reports keep their file:line frames), and the test programs' own sources are compiled
# unoptimised (compiling them was most of a clean build), which is what keeps a clean run short.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# JOBS from the environment, else every core.
jobs=${JOBS:-$(nproc)}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

cmake -S . -B build/asan -G Ninja -DGAMECORE_SANITIZE=address -DGAMECORE_UNITY=ON \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DGAMECORE_TEST_COMPILE_OPTIONS=-O0 >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DGAMECORE_SANITIZE=thread -DGAMECORE_THREADED_ONLY=ON -DGAMECORE_UNITY=ON \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DGAMECORE_TEST_COMPILE_OPTIONS=-O0 >/dev/null
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threaded --no-tests=ignore

scripts/test-arm64.sh
scripts/check-android-config.sh
