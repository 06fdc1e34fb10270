#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything and makes
# two short movies with ffmpeg. On a display (DISPLAY names a server that
# answers) it then starts Discwright there; without one it builds a
# DVD-Video folder with a title menu and chapter menus from them with
# Discwright's engines, lists what was built and walks the disc with
# libdvdnav into a chapter.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build

sample=build/sample
rm -rf "$sample"
mkdir -p "$sample"
chmod 700 "$sample" # the runtime folder below must be private
echo "Making two short NTSC movies with ffmpeg..."
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=720x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 8 -target ntsc-dvd -aspect 4:3 "$sample/first.mpg"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=720x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -t 5 -target ntsc-dvd -aspect 4:3 "$sample/second.mpg"
# The first movie as an edit-list project with a second chapter 4 seconds in.
printf '[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME=%s\nMARKCOUNT=0\nCHAPTERCOUNT=1\n[MOVIE0_CHAPTER0]\nFRAME=120\n' \
  "$PWD/$sample/first.mpg" > "$sample/first.dwj"

# The demo keeps its settings in the sample folder, not in the user's own.
export SUITE_USER_REGISTRY="$PWD/$sample/user.db"
export SUITE_MACHINE_REGISTRY="$PWD/$sample/machine.db"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$PWD/$sample}"

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  # A file drive stands for a burner with a blank DVD-R in it: Burn writes
  # the disc's image to this file.
  build/makerlibs/scribewell/scribewell_declare_drive 0 "$PWD/$sample/disc.img"
  echo "Starting Discwright on $DISPLAY (the sample movies are in $sample;"
  echo "Burn writes to the file drive $sample/disc.img)..."
  export SUITE_DISPLAY=x11
  exec build/discwright/app/discwright
fi

echo "No display was found (DISPLAY is unset or its server does not answer): building the disc without a window."
echo "Building a DVD-Video folder with a title menu and chapter menus from them..."
build/discwright/dvdbuild/discwright_dvd_build --style Ocean_Grid --chapter-menus \
  -o "$sample/disc" "$sample/first.dwj" "$sample/second.mpg"

echo
echo "Built:"
ls -lR "$sample/disc"

echo
echo "A player's walk through the disc (libdvdnav):"
build/discwright/dvdbuild/discwright_dvd_walk "$sample/disc"
