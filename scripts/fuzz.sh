#!/usr/bin/env bash
# Builds the fuzz targets with clang + libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs one of them for a while:
#   scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer options...]
# The corpus grows in build/fuzz/corpus/TARGET, seeded from fuzz/seeds/TARGET; a crash leaves its
# input in build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
scripts/setup.sh
dpkg-query -W -f='${Status}' clang 2>/dev/null | grep -q "install ok installed" || {
  echo "fuzz: clang is needed (apt-get install clang)" >&2; exit 1; }

build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "$target"

corpus=$build/corpus/$target
mkdir -p "$corpus" "$build/crashes"
seeds=()
[ -d "fuzz/seeds/$target" ] && seeds=("fuzz/seeds/$target")
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
"$build/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crashes/" \
  "$@" "$corpus" "${seeds[@]}"
