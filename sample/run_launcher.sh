#!/usr/bin/env bash
# Starts the launcher of the sample bundle built in a build folder:
#   bash sample/run_launcher.sh [build folder] [launcher options...]
# With a display it opens the launcher's window. Without one it runs the
# launcher headless in a throw-away home folder: it accepts the sample
# agreement there, writes the agreement, the start screen and the catalogue
# that "Other Games" opens as PNG pictures and says where they are.
set -euo pipefail
build=${1:-build/release}
shift || true
launcher="$build/sample/Bundle/CrystalReef.app/Contents/MacOS/Porterun"
if [ ! -x "$launcher" ]; then
  echo "No sample bundle in $build (build the target sample_bundle first)." >&2
  exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # A display variable is no promise of a display: ask for the window, and
  # take the headless pictures when none can be opened (status 2 without a
  # usage text).
  status=0
  "$launcher" --backend=sdl "$@" 2> >(tee "$home/errors" >&2) || status=$?
  wait
  if [ "$status" -ne 2 ] || grep -q '^Usage' "$home/errors"; then
    exit "$status"
  fi
  echo "No window could be opened on this display: running headless." >&2
fi
out=$(cd "$build" && pwd)/sample
script="$home/start-screen.txt"
# The names are quoted: the clone's path may hold blanks.
cat > "$script" <<SCRIPT
dump "$out/agreement.png"
command ok
wait 0.5
dump "$out/start-screen.png"
click 638 480
wait 1.5
dump "$out/other-games.png"
down 620 512
wait 0.3
up 620 512
wait 1
command quit
SCRIPT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  "$launcher" --headless --script "$script" "$@"
echo "No display: the launcher ran headless."
echo "  agreement window: $out/agreement.png"
echo "  start screen:     $out/start-screen.png"
echo "  Other Games:      $out/other-games.png"
