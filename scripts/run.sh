#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything and makes
# two short movies with ffmpeg. On a display (DISPLAY names a server that
# answers) it then starts Discwright there; without one it builds a
# DVD-Video folder with a title menu and chapter menus from them with
# Discwright's engines, lists what was built and walks the disc with
# libdvdnav into a chapter.
#
# `scripts/run.sh serverlink` builds Serverlink and starts it on the display
# instead, with an FTP server on loopback (the tests' pyftpdlib server)
# holding two GXF clips made with ffmpeg, and a settings store of the run's
# own with an FTP document for that server: the editor's requests or a clip
# dropped on the task list show a working transfer.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "serverlink" ]]; then
  if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
    echo "Serverlink needs a display: DISPLAY is unset or its server does not answer." >&2
    exit 1
  fi
  bash scripts/install-deps.sh
  cmake -S . -B build -G Ninja
  cmake --build build --target serverlink serverlink_sample_store

  sample=build/serverlink-sample
  rm -rf "$sample"
  mkdir -p "$sample/ftp/GXF" "$sample/downloads" "$sample/home"
  chmod 700 "$sample" # the runtime folder below must be private
  echo "Making two GXF clips with ffmpeg..."
  for clip in first:testsrc2:8 second:testsrc:5; do
    IFS=: read -r name picture seconds <<<"$clip"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i "$picture=size=720x576:rate=25" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000" \
      -t "$seconds" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 1 -f gxf "$sample/ftp/GXF/$name.gxf"
  done
  cp "$sample/ftp/GXF/"*.gxf "$sample/"

  # The run keeps its settings, objects and windows' bus in the sample folder.
  export SUITE_USER_REGISTRY="$PWD/$sample/user.db"
  export SUITE_MACHINE_REGISTRY="$PWD/$sample/machine.db"
  export XDG_RUNTIME_DIR="$PWD/$sample"
  export HOME="$PWD/$sample/home"

  # The FTP server: a user and a password made for this run, given on its
  # standard input; it tells its port once it listens.
  user=q7user
  password="$(head -c 15 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  coproc FTP { exec /usr/bin/python3 -I platform/net/tests/ftp_test_server.py --root "$PWD/$sample/ftp"; }
  trap 'kill "$FTP_PID" 2>/dev/null || true' EXIT
  printf '%s\n%s\n' "$user" "$password" >&"${FTP[1]}"
  read -r -t 20 port <&"${FTP[0]}" || { echo "The FTP server did not start." >&2; exit 1; }
  export SUITE_FTP_PORT="$port"
  SERVERLINK_SAMPLE_PASSWORD="$password" build/serverlink/app/serverlink_sample_store \
    --user "$user" --download "$PWD/$sample/downloads" --mxf 1 --task-list

  echo "Starting Serverlink on $DISPLAY. The FTP document \"//127.0.0.1\" reaches a server on"
  echo "port $port holding GXF/first.gxf and GXF/second.gxf (downloads go to $sample/downloads);"
  echo "the same clips lie in $sample to drop on the task list (they become MXF beside themselves)."
  echo "Close only hides the window: the tray icon's menu has Exit."
  export SUITE_DISPLAY=x11
  build/serverlink/app/serverlink
  exit $?
fi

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
