#!/usr/bin/env bash
# Takes the screenshot that the AppStream metadata shows, window.png, from the real window:
# in a private X server (xvfb-run), draws a quilt block, opens it with the program at $1
# (default: build/src/app/quiltora), sets "Extend x:" and "Extend y:" with the keyboard as a
# user would, and captures the window. Run it again after the window's look changes; it needs
# xvfb, xdotool and imagemagick (all installed by scripts/install-deps).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --in-server ]; then
  program=$(realpath "${1:-$here/../../build/src/app/quiltora}")
  exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
    "$0" --in-server "$program"
fi
program=$2
across=4 down=5

work=$(mktemp -d)
window=
cleanup() {
  [ -n "$window" ] && kill "$window" 2> /dev/null && wait "$window" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A 64 by 64 quilt block: a red diamond on cream with blue corners, which meet as diamonds
# when the block is tiled.
convert -size 64x64 xc:'#f3e9d2' -fill '#1e88e5' \
  -draw 'polygon 0,0 20,0 0,20' -draw 'polygon 63,0 43,0 63,20' \
  -draw 'polygon 0,63 20,63 0,43' -draw 'polygon 63,63 43,63 63,43' \
  -fill '#e53935' -draw 'polygon 32,8 56,32 32,56 8,32' \
  -fill '#fdd835' -draw 'circle 32,32 32,25' \
  -type TrueColor BMP3:"$work/block.bmp"

mkdir -m 700 "$work/runtime"
env -u WAYLAND_DISPLAY -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR QT_QPA_PLATFORM=xcb \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  "$program" "$work/block.bmp" > "$work/program.log" 2>&1 &
window=$!
wid=$(xdotool search --sync --onlyvisible --name '^Quiltora$' | head -n 1)
xdotool windowfocus --sync "$wid"
sleep 1
# "Load..." has the focus at start; Tab leads to "Extend x:", then to "Extend y:".
xdotool key Tab ctrl+a type --delay 40 -- "$across"
xdotool key Tab ctrl+a type --delay 40 -- "$down"
xdotool key Tab  # on to "Save...": no text cursor blinks in the picture
sleep 1
import -window "$wid" -depth 8 "png:$here/window.png"
echo "take.sh: $here/window.png, $(identify -format '%wx%h' "$here/window.png")"
