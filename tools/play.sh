#!/bin/bash
# Runs the game in the build's data directory. Without a display it runs headless on a fixed 20 ms
# frame clock for a bounded number of frames: it starts the sample race, holds the throttle and writes
# screenshots of the countdown and of the drive.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../build/data"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QZ_HEADLESS=1
  export QZ_FIXED_FRAME_MS="${QZ_FIXED_FRAME_MS:-20}"
  export QZ_INPUT_SCRIPT="${QZ_INPUT_SCRIPT:-$here/play-input.txt}"
  export QZ_QUIT_AFTER_FRAMES="${QZ_QUIT_AFTER_FRAMES:-600}"
  export QZ_SCREENSHOT_AT="${QZ_SCREENSHOT_AT:-350,$QZ_QUIT_AFTER_FRAMES}"
fi
exec ../app/kestrin2
