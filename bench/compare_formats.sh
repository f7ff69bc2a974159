# JPEG, TIFF and WebP sheets of quiltora-tile beside libvips, ImageMagick and dd: the rows of the
# formats' table, with their goals. Sourced by compare.sh, in its scratch folder and with its
# tools and measure(); prints one table of medians. Every tool reads the same BMP picture;
# JPEG at quality 90 (vips Q=90, ImageMagick -quality 90), WebP at quality 90 for all, lossy.

echo "Making the formats' inputs ..." >&2
[[ -f in512.bmp ]] || "$convert" -seed 5 -size 512x512 plasma:fractal -type TrueColor BMP3:in512.bmp
[[ -f in500.bmp ]] || "$convert" -seed 5 -size 500x500 plasma:fractal -type TrueColor BMP3:in500.bmp

tiff20_bytes=$((10240 * 10240 * 3 + 8192))  # the sheet's pixels and a directory's room

measure jpeg8 "$tile --across 8 --down 8 in512.bmp out.jpg" out.jpg
measure jpeg8_vips "vips replicate in512.bmp out.jpg[Q=90] 8 8" out.jpg
measure jpeg8_convert "$convert -size 4096x4096 tile:in512.bmp -quality 90 out.jpg" out.jpg
measure jpeg500 "$tile --across 8 --down 8 in500.bmp out.jpg" out.jpg
measure jpeg500_vips "vips replicate in500.bmp out.jpg[Q=90] 8 8" out.jpg
measure tiff20 "$tile --across 20 --down 20 in512.bmp out.tif" out.tif
measure tiff20_dd "dd if=/dev/zero of=out.tif bs=1M count=$tiff20_bytes iflag=count_bytes status=none" out.tif
measure tiff20_deflate "$tile --across 20 --down 20 --tiff-compression deflate in512.bmp out.tif" out.tif
measure tiff20_deflate_vips "vips replicate in512.bmp out.tif[compression=deflate] 20 20" out.tif
measure webp8 "$tile --across 8 --down 8 in512.bmp out.webp" out.webp
measure webp8_vips "vips replicate in512.bmp out.webp[Q=90] 8 8" out.webp

# The memory of JPEG and TIFF sheets much larger than memory would take: peak resident sizes.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mem_base=$(peak_kb "$tile" in512.bmp out.bmp)
mem_jpeg=$(peak_kb "$tile" --across 120 --down 120 in512.bmp out.jpg)
mem_tiff=$(peak_kb "$tile" --across 120 --down 120 --tiff-compression deflate in512.bmp out.tif)
rm -f out.bmp out.jpg out.tif

python3 - "$here" "$mem_base" "$mem_jpeg" "$mem_tiff" <<'PYEOF'
import json, sys

sys.path.insert(0, sys.argv.pop(1))
from table import print_table

base, jpeg, tiff = (int(v) for v in sys.argv[1:4])

def median(name):
    with open(name + ".json") as f:
        return json.load(f)["results"][0]["median"]

rows = []
def faster(label, ours, other, goal, goal_text):
    t, o = median(ours), median(other)
    r = o / t
    rows.append((label, "%.3f s" % t, "%.3f s" % o, "%.2f x faster" % r, goal_text,
                 "yes" if r >= goal else "NO"))

faster("JPEG 8x8 of 512x512, Q90 vs vips replicate", "jpeg8", "jpeg8_vips", 4, ">= 4 x faster")
faster("JPEG 8x8 of 512x512, Q90 vs convert tile:", "jpeg8", "jpeg8_convert", 6, ">= 6 x faster")
faster("JPEG 8x8 of 500x500 (copies off MCU rows) vs vips", "jpeg500", "jpeg500_vips", 1,
       "no slower")
t, d = median("tiff20"), median("tiff20_dd")
rows.append(("TIFF 20x20 of 512x512, uncompressed, vs dd of as many bytes", "%.3f s" % t,
             "dd %.3f s" % d, "%.2f x dd" % (t / d), "<= 1.2 x dd", "yes" if t / d <= 1.2 else "NO"))
faster("TIFF 20x20 of 512x512, deflate, vs vips", "tiff20_deflate", "tiff20_deflate_vips", 10,
       ">= 10 x faster")
faster("WebP 8x8 of 512x512, Q90, vs vips", "webp8", "webp8_vips", 1, "no slower")
source = 512 * 512 * 3 / 1e6
for label, peak in [("JPEG", jpeg), ("TIFF deflate", tiff)]:
    extra = (peak - base) / 1e3
    rows.append(("memory, %s sheet 120x120 of 512x512 over a plain save" % label,
                 "%.1f MB" % (peak / 1e3), "save %.1f MB" % (base / 1e3), "+%.1f MB" % extra,
                 "<= source (%.1f MB) + 16 MB" % source, "yes" if extra <= 16 else "NO"))
print_table(("work", "quiltora-tile", "other", "ratio", "goal", "met"), rows)
PYEOF
