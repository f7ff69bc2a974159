#!/usr/bin/env bash
# Renders the program icon quiltora.svg into the PNG images installed beside it in the hicolor
# theme, one per size, named quiltora-SIZE.png. Run it after changing the drawing; it needs
# rsvg-convert (Debian's librsvg2-bin). The build installs the PNG images as they are.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" quiltora.svg --output "quiltora-$size.png"
done
