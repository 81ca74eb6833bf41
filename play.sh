#!/bin/sh
# Installs what is missing, builds, and starts the game on the sample base
# folder. Without a display it plays a demo under Xvfb (the main menu, a new
# game's tutorial hunt fought to its end, the global map), leaves a
# screenshot of each step and the log in build/, and ends by itself.
set -e
cd "$(dirname "$0")"
./tools/install-deps.sh
BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TESTS=OFF -DQEL_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target qel
GAME="$BUILD/base/qel"

if [ -n "$DISPLAY" ]; then
  exec "$GAME" "$@"
fi

echo "No display: playing a demo under Xvfb (menu, a battle, the map)."
status=0
xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" ./tools/demo/play_demo.sh "$BUILD/base" "$BUILD" || status=$?
echo "Demo ended with exit code $status."
echo "Screenshots: $(pwd)/$BUILD/play-*.png"
exit $status
