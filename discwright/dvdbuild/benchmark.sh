#!/usr/bin/env bash
# Builds a VIDEO_TS folder from one 10-minute DVD-compliant NTSC program
# stream twice, with discwright_dvd_build in its default mode and with
# dvdauthor, and prints each one's time and peak memory and the ratio of
# the times. The stream is made once with ffmpeg and kept in the work
# folder; the page cache holds it for both runs.
#
#   discwright/dvdbuild/benchmark.sh [build folder] [work folder] [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
work=${2:-$build/dvd-benchmark}
seconds=${3:-600}
program=$build/discwright/dvdbuild/discwright_dvd_build
for tool in "$program" dvdauthor ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
movie=$work/program-$seconds.mpg

if [[ ! -s $movie ]]; then
  echo "Making a $seconds-second NTSC DVD program stream (4:3, AC-3) with ffmpeg..." >&2
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t "$seconds" -target ntsc-dvd -aspect 4:3 -c:a ac3 -b:a 192k -g 15 "$movie.part"
  mv "$movie.part" "$movie"
fi
cat "$movie" >/dev/null # into the page cache

# Runs a command under /usr/bin/time; prints "<seconds> <peak KiB>".
measure() {
  local report=$work/time.txt
  /usr/bin/time -f "%e %M" -o "$report" "$@" >/dev/null 2>"$work/log.txt" || {
    cat "$work/log.txt" >&2
    exit 1
  }
  cat "$report"
}

# Our program keeps its settings in the work folder, not in the user's.
export SUITE_USER_REGISTRY=$work/user.db SUITE_MACHINE_REGISTRY=$work/machine.db
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

rm -rf "$work/ours"
read -r ours_s ours_kib < <(measure "$program" -o "$work/ours" "$movie")

rm -rf "$work/theirs"
export VIDEO_FORMAT=NTSC
read -r theirs_s theirs_kib < <(measure sh -c 'dvdauthor -o "$1" -t "$2" && dvdauthor -o "$1" -T' sh \
  "$work/theirs" "$movie")

awk -v s="$seconds" -v a="$ours_s" -v am="$ours_kib" -v b="$theirs_s" -v bm="$theirs_kib" 'BEGIN {
  printf "stream:               %d s NTSC program stream\n", s
  printf "discwright_dvd_build: %6.2f s, peak %6.1f MiB\n", a, am / 1024
  printf "dvdauthor:            %6.2f s, peak %6.1f MiB\n", b, bm / 1024
  printf "ratio (ours/theirs):  %6.2f\n", (b > 0 ? a / b : 0)
}'
