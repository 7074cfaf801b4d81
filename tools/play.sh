#!/bin/bash
# Runs the game in the build's data directory. Without a display it runs headless on a fixed 20 ms
# frame clock for a bounded number of frames: it starts the sample race, holds the throttle and writes
# screenshots of the countdown and of the drive. It says what it runs, and where the screenshots went.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="$(cd "$here/../build/data" && pwd)"
cd "$data"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QZ_HEADLESS=1
  export QZ_FIXED_FRAME_MS="${QZ_FIXED_FRAME_MS:-20}"
  export QZ_INPUT_SCRIPT="${QZ_INPUT_SCRIPT:-$here/play-input.txt}"
  export QZ_QUIT_AFTER_FRAMES="${QZ_QUIT_AFTER_FRAMES:-600}"
  export QZ_SCREENSHOT_AT="${QZ_SCREENSHOT_AT:-350,$QZ_QUIT_AFTER_FRAMES}"
  echo "play.sh: no display, so the game runs headless in $data: $QZ_QUIT_AFTER_FRAMES frames of" \
    "${QZ_FIXED_FRAME_MS} ms with the input of $QZ_INPUT_SCRIPT, screenshots at frames ${QZ_SCREENSHOT_AT//,/ and }."
  status=0
  ../app/kestrin2 || status=$?
  shots=""
  for frame in ${QZ_SCREENSHOT_AT//,/ }; do
    if [ -f "qzshot_$frame.png" ]; then shots="$shots $data/qzshot_$frame.png"; fi
  done
  if [ -n "$shots" ]; then
    echo "play.sh: the game ended (exit code $status); its screenshots:$shots"
  else
    echo "play.sh: the game ended (exit code $status) without screenshots (see its output above)"
  fi
  exit "$status"
fi
echo "play.sh: the game runs on the desktop in $data (its dialogs first; Exit in the launcher ends it)."
exec ../app/kestrin2
