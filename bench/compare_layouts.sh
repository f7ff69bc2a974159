#!/usr/bin/env bash
# The layouts of quiltora-tile beside ImageMagick, libvips and dd: a mirrored 20 by 20 sheet
# of a 512 by 512 picture and a gapped one of a 256 by 256 picture. Prints one table of medians; run by compare.sh, or
# on its own:
#
#   bench/compare_layouts.sh [--build DIR] [--dir FOLDER] [--runs N]
#
# ImageMagick's montage puts its spacing round every copy (-geometry +4+4: 8 pixels between
# copies and 4 at the edges), quiltora-tile's --gap 8 only between them; the sheets differ by
# those edges (less than 1 % of the bytes). Needs hyperfine, ImageMagick, vips and python3.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
dir=""
runs=5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "compare_layouts.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

tile="$build/src/cli/quiltora-tile"
convert="$(command -v convert-im6.q16 || command -v /usr/bin/convert || true)"
montage="$(command -v montage-im6.q16 || command -v /usr/bin/montage || true)"
for tool in "$tile" "$convert" "$montage" hyperfine vips dd python3; do
  if [[ -z "$tool" ]] || ! command -v "$tool" >/dev/null; then
    echo "compare_layouts.sh: missing ${tool:-convert or montage}" >&2
    exit 1
  fi
done

if [[ -z "$dir" ]]; then
  dir="$(mktemp -d "${TMPDIR:-/tmp}/quiltora-layouts.XXXXXX")"
  trap 'rm -rf "$dir"' EXIT
else
  mkdir -p "$dir"
  trap 'rm -f "$dir"/out.bmp "$dir"/*.v "$dir"/layout_*.json' EXIT
fi
cd "$dir"

echo "Making the input in $dir ..." >&2
[[ -f in512.bmp ]] || "$convert" -seed 5 -size 512x512 plasma:fractal -type TrueColor BMP3:in512.bmp
# montage runs out of ImageMagick's default pixel cache (1 GiB of disk) on a 20 by 20 sheet of
# 512 by 512 copies, so the gapped sheet is made of 256 by 256 copies.
[[ -f in256.bmp ]] || "$convert" -seed 7 -size 256x256 plasma:fractal -type TrueColor BMP3:in256.bmp

# Median seconds of one command, each run writing out.bmp afresh (the former one removed and
# the disk synced first, for every tool alike).
measure() {
  local name="$1" command="$2"
  echo "Timing $name ..." >&2
  hyperfine --shell=none --style none --warmup 1 --runs "$runs" \
    --prepare 'sh -c "rm -f out.bmp; sync"' --export-json "layout_$name.json" "$command" >/dev/null
  rm -f out.bmp
}

bytes_of() {
  "$tile" "$@" out.bmp
  stat -c %s out.bmp
  rm -f out.bmp
}
mirror_bytes=$(bytes_of --across 20 --down 20 --mirror xy in512.bmp)
gap_bytes=$(bytes_of --across 20 --down 20 --gap 8 in256.bmp)

measure mirror "$tile --across 20 --down 20 --mirror xy in512.bmp out.bmp"
measure mirror_dd "dd if=/dev/zero of=out.bmp bs=1M count=$mirror_bytes iflag=count_bytes conv=fsync status=none"
measure mirror_convert "$convert in512.bmp ( +clone -flop ) +append ( +clone -flip ) -append \
-write mpr:quad +delete -size 10240x10240 tile:mpr:quad out.bmp"
measure mirror_vips "sh -c 'vips flip in512.bmp fx.v horizontal && vips join in512.bmp fx.v row.v \
horizontal && vips flip row.v ry.v vertical && vips join row.v ry.v quad.v vertical && \
vips replicate quad.v out.bmp 10 10'"
measure gap "$tile --across 20 --down 20 --gap 8 in256.bmp out.bmp"
measure gap_dd "dd if=/dev/zero of=out.bmp bs=1M count=$gap_bytes iflag=count_bytes conv=fsync status=none"
measure gap_montage "$montage in256.bmp -duplicate 399 -tile 20x20 -geometry +4+4 out.bmp"
measure gap_vips "sh -c 'vips embed in256.bmp cell.v 0 0 264 264 --extend background \
--background 255 && vips replicate cell.v big.v 20 20 && vips crop big.v out.bmp 0 0 5272 5272'"
rm -f ./*.v

python3 - <<'EOF'
import json

def median(name):
    with open("layout_" + name + ".json") as f:
        return json.load(f)["results"][0]["median"]

rows = []
for kind, label, others in [("mirror", "mirrored 20x20 of 512x512 (--mirror xy)",
                             [("convert", "convert tile:"), ("vips", "vips flip/join/replicate")]),
                            ("gap", "gapped 20x20 of 256x256 (--gap 8)",
                             [("montage", "montage -geometry +4+4"),
                              ("vips", "vips embed/replicate/crop")])]:
    t, dd = median(kind), median(kind + "_dd")
    r = t / dd
    rows.append((label + " vs dd", "%.3f s" % t, "dd %.3f s" % dd, "%.2f x dd" % r,
                 "<= 1.3 x dd", "yes" if r <= 1.3 else "NO"))
    for name, what in others:
        o = median(kind + "_" + name)
        rows.append(("  same vs " + what, "%.3f s" % t, "%.3f s" % o, "%.1f x faster" % (o / t),
                     "faster", "yes" if o > t else "NO"))

headers = ("layout", "quiltora", "reference", "ratio", "goal", "met")
widths = [max(len(str(x[i])) for x in rows + [headers]) for i in range(len(headers))]
line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(headers))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
EOF
