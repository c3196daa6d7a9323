#!/usr/bin/env bash
# Sets up the machine, builds Orvane and starts it. A profile without a default source gets a
# test-pattern source as its default (a stored one is never replaced). Without a display it writes
# a screenshot of the main window (the real start-up under xvfb-run) and prints the PNG's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target orvane orvane-default-source orvane-main-window-shot
app=build/release/src/app/orvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; writing a screenshot of the main window instead (xvfb-run)"
  xvfb-run -a -s "-screen 0 1920x1200x24" build/release/tools/main-window-shot/orvane-main-window-shot \
    --out "$PWD/build/release/main-window.png" 2>/dev/null
  exit
fi
build/release/tools/default-source/orvane-default-source
exec "$app" "$@"
