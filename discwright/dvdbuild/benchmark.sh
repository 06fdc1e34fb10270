#!/usr/bin/env bash
# Measures discwright_dvd_build against its peers on one 10-minute
# DVD-compliant NTSC program stream, paired in one run on the same input
# (the median of N pairs, 7 by default):
#
#   title only:  discwright_dvd_build --no-menu   against dvdauthor -t, -T
#   one menu:    discwright_dvd_build (a title menu of one page) against
#                the peers' road to the same disc: ffmpeg encoding the menu
#                still, spumux adding its highlight, dvdauthor authoring
#                (the peers get the pictures ready-made)
#
# and prints each side's wall time, CPU time (user + system) and peak
# memory, and the ratios. The stream is made once with ffmpeg and kept in
# the work folder; the page cache holds it for every run.
#
#   discwright/dvdbuild/benchmark.sh [build folder] [work folder] [seconds] [pairs]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
work=${2:-$build/dvd-benchmark}
seconds=${3:-600}
pairs=${4:-7}
program=$build/discwright/dvdbuild/discwright_dvd_build
for tool in "$program" dvdauthor spumux ffmpeg /usr/bin/time; do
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

# The peers' menu: a background picture and a highlight of one button,
# made once, as a user of those tools would bring them.
peers=$work/peers
mkdir -p "$peers"
if [[ ! -s $peers/background.png ]]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=0x0A285A:s=720x480" \
    -vf "drawbox=x=120:y=92:w=160:h=120:color=0x50BEE6:t=fill" -frames:v 1 "$peers/background.png"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=black@0.0:s=720x480,format=rgba" \
    -vf "drawbox=x=116:y=88:w=168:h=128:color=white@1.0:t=4" -frames:v 1 "$peers/highlight.png"
fi
cat >"$peers/spumux.xml" <<EOF
<subpictures><stream>
  <spu start="00:00:00.00" force="yes" highlight="$peers/highlight.png" autooutline="infer"/>
</stream></subpictures>
EOF
cat >"$peers/dvdauthor.xml" <<EOF
<dvdauthor>
  <vmgm><menus><pgc>
    <button>jump title 1;</button>
    <vob file="$peers/menu.mpg" pause="inf"/>
  </pgc></menus></vmgm>
  <titleset><titles><pgc><vob file="$movie"/></pgc></titles></titleset>
</dvdauthor>
EOF

# Runs a command under /usr/bin/time; prints "<wall s> <cpu s> <peak KiB>".
measure() {
  local report=$work/time.txt
  /usr/bin/time -f "%e %U %S %M" -o "$report" "$@" >/dev/null 2>"$work/log.txt" || {
    cat "$work/log.txt" >&2
    exit 1
  }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$report"
}

# Our program keeps its settings in the work folder, not in the user's.
export SUITE_USER_REGISTRY=$work/user.db SUITE_MACHINE_REGISTRY=$work/machine.db
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
export VIDEO_FORMAT=NTSC

ours_title() { rm -rf "$work/ours"; measure "$program" --no-menu -o "$work/ours" "$movie"; }
theirs_title() {
  rm -rf "$work/theirs"
  measure sh -c 'dvdauthor -o "$1" -t "$2" && dvdauthor -o "$1" -T' sh "$work/theirs" "$movie"
}
ours_menu() { rm -rf "$work/ours"; measure "$program" -o "$work/ours" "$movie"; }
theirs_menu() {
  rm -rf "$work/theirs"
  measure sh -c 'ffmpeg -nostdin -loglevel error -y -loop 1 -i "$1/background.png" -t 1 -target ntsc-dvd -aspect 4:3 \
      -an "$1/still.mpg" && spumux -m dvd "$1/spumux.xml" <"$1/still.mpg" >"$1/menu.mpg" \
      && dvdauthor -o "$2" -x "$1/dvdauthor.xml"' sh "$peers" "$work/theirs"
}

# Pairs of runs, ours then theirs, one after the other: "<ours> <theirs>"
# with wall, CPU and peak each.
run_pairs() {
  local ours=$1 theirs=$2 file=$3
  : >"$file"
  for ((i = 0; i < pairs; ++i)); do
    echo "$($ours) $($theirs)" >>"$file"
  done
}

echo "Timing $pairs pairs of title-only builds and $pairs of one-menu builds..." >&2
run_pairs ours_title theirs_title "$work/title.txt"
run_pairs ours_menu theirs_menu "$work/menu.txt"

# The median of column $2 of file $1.
median() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
report() {
  local name=$1 file=$2 peer=$3
  local ow oc om tw tc tm
  ow=$(median "$file" 1) oc=$(median "$file" 2) om=$(median "$file" 3)
  tw=$(median "$file" 4) tc=$(median "$file" 5) tm=$(median "$file" 6)
  awk -v n="$name" -v p="$peer" -v ow="$ow" -v oc="$oc" -v om="$om" -v tw="$tw" -v tc="$tc" -v tm="$tm" 'BEGIN {
    printf "%s\n", n
    printf "  discwright_dvd_build: %6.2f s, CPU %6.2f s, peak %6.1f MiB\n", ow, oc, om / 1024
    printf "  %-20s %6.2f s, CPU %6.2f s, peak %6.1f MiB\n", p ":", tw, tc, tm / 1024
    printf "  ratio (ours/theirs):  %6.2f wall, %6.2f CPU\n", (tw > 0 ? ow / tw : 0), (tc > 0 ? oc / tc : 0)
  }'
}
printf "stream: %d s NTSC program stream; medians of %d pairs\n" "$seconds" "$pairs"
report "title only (--no-menu)" "$work/title.txt" "dvdauthor"
report "one menu page (default)" "$work/menu.txt" "ffmpeg+spumux+dvdauthor"
