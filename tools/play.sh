#!/bin/bash
# Runs the game in the build's data directory. Without a display it runs headless for a bounded
# number of frames and writes a screenshot of the last one.
set -euo pipefail
cd "$(dirname "$0")/../build/data"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QZ_HEADLESS=1
  export QZ_QUIT_AFTER_FRAMES="${QZ_QUIT_AFTER_FRAMES:-600}"
  export QZ_SCREENSHOT_AT="${QZ_SCREENSHOT_AT:-$QZ_QUIT_AFTER_FRAMES}"
fi
exec ../app/kestrin2
