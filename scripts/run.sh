#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything and makes
# a short sample movie with ffmpeg. On a display (DISPLAY names a server
# that answers) it then starts Discwright there; without one it builds a
# DVD-Video folder from the movie with Discwright's engine and lists it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build

sample=build/sample
rm -rf "$sample"
mkdir -p "$sample"
chmod 700 "$sample" # the runtime folder below must be private
echo "Making a 10-second NTSC sample movie with ffmpeg..."
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc=size=720x480:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 10 -target ntsc-dvd -aspect 4:3 "$sample/sample.mpg"

# The demo keeps its settings in the sample folder, not in the user's own.
export SUITE_USER_REGISTRY="$PWD/$sample/user.db"
export SUITE_MACHINE_REGISTRY="$PWD/$sample/machine.db"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$PWD/$sample}"

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  echo "Starting Discwright on $DISPLAY (the sample movie is $sample/sample.mpg)..."
  export SUITE_DISPLAY=x11
  exec build/discwright/app/discwright
fi

echo "No display was found (DISPLAY is unset or its server does not answer): building the disc without a window."
echo "Building a DVD-Video folder from it..."
build/discwright/dvdbuild/discwright_dvd_build -o "$sample/disc" "$sample/sample.mpg"

echo
echo "Built:"
ls -lR "$sample/disc"
