#!/usr/bin/env bash
# Runs quiltora-tile, ImageMagick, libvips and dd on the same work, side by side in one run,
# together with the engine benchmarks the goals name, and prints one table of times and ratios.
#
#   bench/compare.sh                       # build/ of this checkout, a scratch folder in /tmp
#   bench/compare.sh --build DIR --dir FOLDER --runs 7
#   bench/compare.sh --no-scaling          # without the table of output sizes (10 MB to 4 GB)
#   bench/compare.sh --png-only            # the PNG sheets' table alone (compare_png.sh)
#   bench/compare.sh --formats-only        # the JPEG, TIFF and WebP table (compare_formats.sh)
#
# Times are medians of hyperfine runs. Nearly every run writes a new file: the output of the run
# before is removed (and the disk synced) first, for every tool alike, and dd does not sync,
# as quiltora-tile does not for a new file. The replacing rows keep the output of the run
# before (the disk synced first): quiltora-tile syncs its new file before it takes the old
# one's name, beside dd conv=fsync writing over it. Needs hyperfine, ImageMagick's convert,
# vips, python3, and a build with QUILTORA_BENCH on. PNG sheets are written by all three at
# zlib level 6 with adaptive row filters (ImageMagick's -quality 65).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
dir=""
runs=5
scaling=1
png_only=0
formats_only=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-scaling) scaling=0; shift ;;
    --png-only) png_only=1; shift ;;
    --formats-only) formats_only=1; shift ;;
    --build) build="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "compare.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

tile="$build/src/cli/quiltora-tile"
bench="$build/bench/quiltora-bench"
# The real ImageMagick, not a wrapper that may stand in front of it on PATH.
convert="$(command -v convert-im6.q16 || command -v /usr/bin/convert || command -v convert || true)"
for tool in "$tile" "$bench" "$convert" hyperfine vips dd python3 cjpeg; do
  if [[ -z "$tool" ]] || ! command -v "$tool" >/dev/null; then
    echo "compare.sh: missing ${tool:-convert} (build with QUILTORA_BENCH=ON; install hyperfine," \
      "imagemagick, libvips-tools)" >&2
    exit 1
  fi
done

if [[ -z "$dir" ]]; then
  dir="$(mktemp -d "${TMPDIR:-/tmp}/quiltora-compare.XXXXXX")"
  trap 'rm -rf "$dir"' EXIT
else
  mkdir -p "$dir"
  trap 'rm -f "$dir"/out.bmp "$dir"/out.png "$dir"/out.jpg "$dir"/out.tif "$dir"/out.webp \
    "$dir"/*.json' EXIT
fi
cd "$dir"

# Median seconds of one command, each run writing its output (out.bmp unless given) afresh;
# with keep=1 in front, each run replaces the output the run before left (the disk synced first).
measure() {
  local name="$1" command="$2" out="${3:-out.bmp}"
  local prepare="sh -c \"rm -f $out; sync\""
  [[ ${keep:-0} == 1 ]] && prepare="sync"
  echo "Timing $name ..." >&2
  hyperfine --shell=none --style none --warmup 1 --runs "$runs" \
    --prepare "$prepare" --export-json "$name.json" "$command" >/dev/null
  rm -f "$out"
}

if [[ $png_only == 1 ]]; then
  source "$here/compare_png.sh"
  exit 0
fi
if [[ $formats_only == 1 ]]; then
  source "$here/compare_formats.sh"
  exit 0
fi

echo "Making the inputs in $dir ..." >&2
"$convert" -seed 5 -size 512x512 plasma:fractal -type TrueColor BMP3:in512.bmp
"$convert" -seed 6 -size 1000x1000 plasma:fractal -type TrueColor BMP3:in1000.bmp
"$convert" in512.bmp -define png:color-type=2 in512.png

# The sheet's byte count, for dd: quiltora-tile's own output, made once.
"$tile" --across 20 --down 20 in512.bmp out.bmp
sheet_bytes=$(stat -c %s out.bmp)
rm -f out.bmp

measure tile "$tile --across 20 --down 20 in512.bmp out.bmp"
measure dd "dd if=/dev/zero of=out.bmp bs=1M count=$sheet_bytes iflag=count_bytes status=none"
keep=1 measure tile_replace "$tile --across 20 --down 20 in512.bmp out.bmp"
keep=1 measure dd_replace "dd if=/dev/zero of=out.bmp bs=1M count=$sheet_bytes iflag=count_bytes conv=fsync status=none"
measure vips_replicate "vips replicate in512.bmp out.bmp 20 20"
measure convert_tile "$convert -size 10240x10240 tile:in512.bmp out.bmp"
measure size "$tile --size 10000x10000 in1000.bmp out.bmp"
measure vips_resize "vips resize in1000.bmp out.bmp 10 --kernel nearest"
measure png_tile "$tile --across 5 --down 5 in512.png out.png" out.png
measure png_vips "vips replicate in512.png out.png[compression=6,filter=all] 5 5" out.png
measure png_convert "$convert -size 2560x2560 tile:in512.png -quality 65 out.png" out.png
# A tiling followed by a resize, streamed, against dd writing the same bytes.
"$tile" --across 20 --down 20 --size 10240x10240 in512.bmp out.bmp
tiled_size_bytes=$(stat -c %s out.bmp)
rm -f out.bmp
measure tile_size "$tile --across 20 --down 20 --size 10240x10240 in512.bmp out.bmp"
measure dd_tile_size "dd if=/dev/zero of=out.bmp bs=1M count=$tiled_size_bytes iflag=count_bytes status=none"
# A 631-byte JPEG declaring 64250 by 64250 pixels, whose BMP cannot be written and whose data
# end after 16 by 16 of them.
python3 - <<'PY'
import subprocess
subprocess.run(["cjpeg", "-outfile", "small.jpg"], input=bytes.fromhex("50360a3136203136" "0a3235350a") + bytes(16 * 16 * 3), check=True)
b = bytearray(open("small.jpg", "rb").read())
i = 2
while i < len(b):
    marker, length = b[i + 1], (b[i + 2] << 8) | b[i + 3]
    if marker in (0xC0, 0xC2):
        b[i + 5:i + 9] = (64250).to_bytes(2, "big") * 2
        break
    i += 2 + length
open("huge.jpg", "wb").write(b)
PY

# Peak resident set of the runs, in KiB.
peak() {
  rm -f out.bmp
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  rm -f out.bmp
}
peak_tile=$(peak "$tile" --across 20 --down 20 in512.bmp out.bmp)
peak_size=$(peak "$tile" --size 10000x10000 in1000.bmp out.bmp)
peak_png=$(peak "$tile" --across 5 --down 5 in512.png out.png)
rm -f out.png
peak_tile_size=$(peak "$tile" --across 20 --down 20 --size 10240x10240 in512.bmp out.bmp)
# Seconds and peak KiB of a run that fails (the huge JPEG).
/usr/bin/time -o time.txt -f '%e %M' "$tile" huge.jpg out.bmp >/dev/null 2>&1 || true
huge_jpeg=$(tail -n 1 time.txt)
# The same into PNG, which could hold it: decoding stops where the data end.
/usr/bin/time -o time.txt -f '%e %M' "$tile" huge.jpg out.png >/dev/null 2>&1 || true
huge_png=$(tail -n 1 time.txt)
rm -f out.png
rm -f out.bmp

# The scaling table: sheets of about 10 MB, 100 MB, 1 GB and 4 GB of the 512 by 512 picture,
# each tool timed once a size (median of fewer runs as the size grows) with its peak memory.
scale_json=""
if [[ $scaling == 1 ]]; then
  echo "Timing the scaling table ..." >&2
  # Prints "label seconds peak_kib status": status is the command's exit status, or "missing"
  # when it exited 0 without writing out.bmp. vips and ImageMagick refuse the larger sheets
  # (their limits on a side), exiting at once: such a run is shown as failed, not as a time.
  one() {  # label command...
    local label="$1"; shift
    rm -f out.bmp out.v.bmp; sync
    local status=0
    /usr/bin/time -o time.txt -f '%e %M' "$@" >/dev/null 2>&1 || status=$?
    [[ $status == 0 && ! -s out.bmp ]] && status=missing
    local result
    result=$(tail -n 1 time.txt)
    rm -f out.bmp out.v.bmp
    echo "$label $result $status"
  }
  : >scale.txt
  for n in 4 12 36 72; do
    side=$((512 * n))
    "$tile" --across $n --down $n in512.bmp out.bmp
    bytes=$(stat -c %s out.bmp)
    rm -f out.bmp
    reps=3
    [[ $n -ge 36 ]] && reps=1
    for ((r = 0; r < reps; ++r)); do
      one "quiltora $n $bytes" "$tile" --across $n --down $n in512.bmp out.bmp >>scale.txt
      one "dd $n $bytes" dd if=/dev/zero of=out.bmp bs=1M count=$bytes iflag=count_bytes status=none >>scale.txt
      one "vips $n $bytes" vips replicate in512.bmp out.bmp $n $n >>scale.txt
      one "convert $n $bytes" "$convert" -size ${side}x${side} tile:in512.bmp out.bmp >>scale.txt
    done
  done
  scale_json=scale.txt
fi

echo "Running the engine benchmarks ..." >&2
"$bench" --benchmark_filter='BM_(TileWindowStep|TileWindowLargeStep/step:[012]|TileSheet|Read24|Write24|Stretch/from:1000|Memset)' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >bench.json 2>/dev/null

python3 - "$sheet_bytes" "$peak_tile" "$peak_size" "$peak_tile_size" "$huge_jpeg" "$scale_json" \
  "$peak_png" "$huge_png" <<'EOF'
import json, os, sys

sheet_bytes, peak_tile_kib, peak_size_kib, peak_tile_size_kib = (int(v) for v in sys.argv[1:5])
huge_seconds, huge_kib = (float(v) for v in sys.argv[5].split())
scale_file = sys.argv[6]
peak_png_kib = int(sys.argv[7])
huge_png_seconds, huge_png_kib = (float(v) for v in sys.argv[8].split())

def median(name):
    with open(name + ".json") as f:
        return json.load(f)["results"][0]["median"]

bench = {}
with open("bench.json") as f:
    for b in json.load(f)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            bench[b["run_name"].split("/real_time")[0]] = b

def ms(name):
    b = bench[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale

t = {n: median(n) for n in
     ["tile", "dd", "tile_replace", "dd_replace", "vips_replicate", "convert_tile", "size",
      "vips_resize", "tile_size", "dd_tile_size", "png_tile", "png_vips", "png_convert"]}
source_bytes = os.path.getsize("in512.bmp")

rows = []
def row(work, measured, reference, ratio, goal, met):
    rows.append((work, measured, reference, ratio, goal,
                 "-" if met is None else "yes" if met else "NO"))

r = t["tile"] / t["dd"]
row("tile 20x20 of 512x512 (%.0f MB), new file, vs dd bs=1M" % (sheet_bytes / 1e6),
    "%.3f s" % t["tile"], "dd %.3f s" % t["dd"], "%.2f x dd" % r, "<= 1.2 x dd", r <= 1.2)
r = t["tile_replace"] / t["dd_replace"]
row("same, replacing the file, vs dd conv=fsync over it", "%.3f s" % t["tile_replace"],
    "dd %.3f s" % t["dd_replace"], "%.2f x dd" % r, "<= 1.2 x dd", r <= 1.2)
r = t["vips_replicate"] / t["tile"]
row("tile 20x20, new file, vs vips replicate (BMP)", "%.3f s" % t["tile"],
    "vips %.3f s" % t["vips_replicate"], "%.1f x faster" % r, ">= 20 x faster", r >= 20)
r = t["convert_tile"] / t["tile"]
row("tile 20x20, new file, vs convert -size 10240x10240 tile:", "%.3f s" % t["tile"],
    "convert %.3f s" % t["convert_tile"], "%.1f x faster" % r, ">= 15 x faster", r >= 15)
w = ms("BM_TileWindowStep")
row("window step to 100 across, 256x256 (bench)", "%.2f ms" % w, "-", "-", "< 10 ms", w < 10)
for name, label in [("BM_Read24", "read"), ("BM_Write24", "write")]:
    gbs = bench[name]["bytes_per_second"] / 1e9
    row("%s 4096x4096 24-bit, cache warm (bench)" % label, "%.2f GB/s" % gbs, "-", "-",
        ">= 1 GB/s", gbs >= 1)
s, fresh, warm = ms("BM_Stretch/from:1000/to:10000"), ms("BM_MemsetFresh/400000000"), \
    ms("BM_MemsetWarm/400000000")
row("stretch 1000 -> 10000 vs memset of 400 MB (bench)", "%.1f ms" % s,
    "fresh %.1f / warm %.1f ms" % (fresh, warm), "%.2f x fresh, %.2f x warm" % (s / fresh, s / warm),
    "<= 1.5 x memset", s / fresh <= 1.5)
r = t["vips_resize"] / t["size"]
row("--size 10000x10000 of 1000x1000 vs vips resize", "%.3f s" % t["size"],
    "vips %.3f s" % t["vips_resize"], "%.1f x faster" % r, "faster", r > 1)
limit = (sheet_bytes + source_bytes) * 1.1
row("peak RSS, tile 20x20 streamed to the file", "%.1f MB" % (peak_tile_kib * 1024 / 1e6),
    "result+source %.0f MB" % ((sheet_bytes + source_bytes) / 1e6),
    "%.3f x" % (peak_tile_kib * 1024 / (sheet_bytes + source_bytes)), "<= 1.1 x", peak_tile_kib * 1024 <= limit)
share = bench["BM_TileSheet"]["peak_over_result"]
row("peak RSS rise, 20x20 sheet built in memory (bench)", "%.3f x sheet" % share, "-", "-",
    "<= 1.1 x", share <= 1.1)
row("peak RSS, --size 10000x10000 (for reference)", "%.0f MB" % (peak_size_kib * 1024 / 1e6),
    "result 400 MB", "-", "-", None)
for name, label in [("png_vips", "vips replicate"), ("png_convert", "convert tile:")]:
    r = t[name] / t["png_tile"]
    row("PNG tile 5x5 of 512x512 vs %s (level 6)" % label, "%.3f s" % t["png_tile"],
        "%s %.3f s" % (label.split()[0], t[name]), "%.2f x faster" % r, "-", None)
row("peak RSS, PNG tile 5x5 streamed (for reference)", "%.1f MB" % (peak_png_kib * 1024 / 1e6),
    "sheet %.0f MB raw" % (2560 * 2560 * 3 / 1e6), "-", "-", None)
r = t["tile_size"] / t["dd_tile_size"]
row("--across 20 --down 20 --size 10240x10240 vs dd", "%.3f s" % t["tile_size"],
    "dd %.3f s" % t["dd_tile_size"], "%.2f x dd" % r, "<= 1.3 x dd", r <= 1.3)
row("peak RSS, --across 20 --down 20 --size 10240x10240", "%.1f MB" % (peak_tile_size_kib * 1024 / 1e6),
    "-", "-", "<= 64 MB", peak_tile_size_kib * 1024 <= 64e6)
row("631-byte JPEG of 64250x64250 fails", "%.2f s, %.1f MB" % (huge_seconds, huge_kib * 1024 / 1e6),
    "-", "-", "< 1 s, < 100 MB", huge_seconds < 1 and huge_kib * 1024 < 100e6)
row("same JPEG into PNG fails", "%.2f s, %.1f MB" % (huge_png_seconds, huge_png_kib * 1024 / 1e6),
    "-", "-", "< 1 s, < 100 MB", huge_png_seconds < 1 and huge_png_kib * 1024 < 100e6)
for name, label in [("BM_TileWindowLargeStep/step:0/iterations:3", "window: type 100 into Extend y (bench)"),
                    ("BM_TileWindowLargeStep/step:1/iterations:3", "window: Extend y Up step at 100x100 (bench)"),
                    ("BM_TileWindowLargeStep/step:2/iterations:3", "window: Extend y Down step at 100x100 (bench)")]:
    if name in bench:
        w, cli = ms(name), ms("BM_TileSheetLarge/iterations:3")
        row(label, "%.0f ms" % w, "CLI in memory %.0f ms" % cli, "%.2f x" % (w / cli),
            "<= 1.5 x, < 500 ms", w <= 1.5 * cli and w < 500)

headers = ("work", "quiltora", "reference", "ratio", "goal", "met")
widths = [max(len(str(x[i])) for x in rows + [headers]) for i in range(len(headers))]
line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(headers))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))

if scale_file:
    runs = {}
    for text in open(scale_file):
        tool, n, size, seconds, kib, status = text.split()
        runs.setdefault((int(n), int(size)), {}).setdefault(tool, []).append(
            (float(seconds), int(kib), status))
    print()
    print("| output | quiltora | dd | vips replicate | convert tile: | quiltora / dd |")
    print("|---|---|---|---|---|---|")
    for (n, size), tools in sorted(runs.items()):
        def cell(tool):
            """(median seconds or None when a run failed, the table's cell)"""
            values = sorted(tools[tool])
            failed = [v[2] for v in values if v[2] != "0"]
            if failed:
                why = "no output" if failed[0] == "missing" else "exit %s" % failed[0]
                return None, "failed (%s, after %.2f s)" % (why, max(v[0] for v in values))
            s, k = values[len(values) // 2][0], max(v[1] for v in values)
            return s, "%.3f s, %.0f MB" % (s, k * 1024 / 1e6)
        q, d = cell("quiltora"), cell("dd")
        ratio = "-" if q[0] is None or d[0] is None else "%.2f" % (q[0] / max(d[0], 1e-3))
        print("| %.0f MB (%dx%d) | %s | %s | %s | %s | %s |" % (
            size / 1e6, n, n, q[1], d[1], cell("vips")[1], cell("convert")[1], ratio))
EOF

# The layouts, in the same folder with the same tools.
source "$here/compare_layouts.sh"
# The PNG sheets, likewise.
source "$here/compare_png.sh"
# The JPEG, TIFF and WebP sheets, likewise.
source "$here/compare_formats.sh"
