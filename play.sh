#!/bin/sh
# Installs what is missing, builds, and starts the game on the sample base
# folder. Without a display it plays a short demo under Xvfb, saves a
# screenshot and the log in build/, and ends by itself.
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

echo "No display: running a short demo under Xvfb."
SHOT="$(pwd)/$BUILD/play-screenshot.png"
xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" sh -c '
  QEL_UNATTENDED=1 "$1" &
  pid=$!
  sleep 6
  import -window root "$2" 2>/dev/null || xwd -root -silent > "${2%.png}.xwd"
  kill -TERM $pid
  wait $pid
' demo "$GAME" "$SHOT"
status=$?
echo "Demo ended with exit code $status."
echo "Screenshot: $SHOT"
echo "Log: $(pwd)/$BUILD/base/log.out"
exit $status
