#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/), makes their seeds and runs
# each for a while; fails when any target found something.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# seconds: per target (default 20); targets: all of them when none is named.
# FUZZ_BUILD_DIR and FUZZ_WORK_DIR move the build and the corpora; a finding
# is left in the work folder as crash-*, timeout-*, oom-* or leak-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
work=${FUZZ_WORK_DIR:-$build/fuzz-work}

cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=OFF -DSUITE_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target suite_fuzz

# Every target lives in a fuzz/ folder beside its module's code.
mapfile -t all < <(find "$build" -type f -perm -u+x -name '*_fuzz_*' ! -name '*_seeds' -printf '%f\n' | sort)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all[@]}"); fi

# Seeds: the small texts kept in the fuzz folders, and media and records
# made on the spot.
seeds="$work/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
for folder in $(find . -path ./build\* -prune -o -type d -path '*/fuzz/seeds' -print); do
  cp -r "$folder"/. "$seeds"/
done
"$build/makerlibs/flowkit/makerlibs_fuzz_media_seeds" "$seeds"
"$build/discwright/engine/discwright_engine_fuzz_seeds" "$seeds"
"$build/platform/gdi/platform_gdi_fuzz_seeds" "$seeds"
"$build/discwright/menu/discwright_menu_fuzz_seeds" "$seeds"
"$build/discwright/menu/discwright_menu_fuzz_style_seeds" "$seeds"
"$build/discwright/menu/discwright_menu_fuzz_model_seeds" "$seeds"

# libFuzzer's own leak check stays on; UBSan reports stop the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-fuzz.supp:print_suppressions=0}

failed=()
for target in "${targets[@]}"; do
  binary=$(find "$build" -type f -name "$target" | head -n 1)
  if [[ -z "$binary" ]]; then
    echo "no such fuzz target: $target" >&2
    exit 2
  fi
  corpus="$work/corpus/$target"
  mkdir -p "$corpus" "$work/findings/$target" "$seeds/$target"
  start=$SECONDS
  # At most 10 s per input and 2 GiB, so that a hang or a runaway allocation
  # is a finding too; and a limit on the whole run, start-up included.
  if timeout --kill-after=10 $((seconds + 120)) "$binary" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/$target/" \
      "$corpus" "$seeds/$target" >"$work/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" \
      | grep -o '[0-9]*$') runs in $((SECONDS - start)) s, nothing found"
  else
    echo "fuzz $target: FOUND something after $((SECONDS - start)) s (log: $work/$target.log)"
    tail -n 40 "$work/$target.log"
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz targets with findings: ${failed[*]}" >&2
  exit 1
fi
