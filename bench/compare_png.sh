# PNG sheets of quiltora-tile beside ImageMagick, libvips and dd: an 8 by 8 sheet of a 512 by
# 512 picture at zlib level 6 (times and file sizes), a 20 by 20 one beside dd writing as many
# bytes, and the layouts (mirrored, gapped, brick) beside the plain sheet of the same size.
# Sourced by compare.sh, in its scratch folder and with its tools and measure(); prints one
# table of medians. All three write at level 6; quiltora-tile and ImageMagick (-quality 65) with
# adaptive row filters, vips as it does by default, unfiltered (faster, a larger file).
#
# The gapped sheet (8 pixels between copies) is set beside the plain grid of the picture with
# 8 white columns and rows added (the same size but for the gap after the last copy), so that
# both sheets have the same pixels to compress. Last, the peak memory of three PNG sheets over
# that of the picture saved as it is.

echo "Making the PNG sheets' inputs ..." >&2
[[ -f in512.bmp ]] || "$convert" -seed 5 -size 512x512 plasma:fractal -type TrueColor BMP3:in512.bmp
[[ -f in520.bmp ]] || "$convert" in512.bmp -background white -extent 520x520 -type TrueColor \
  BMP3:in520.bmp

png_bytes_of() {  # quiltora-tile's PNG file for the arguments, its size in bytes
  "$tile" "$@" out.png
  stat -c %s out.png
  rm -f out.png
}
png20_bytes=$(png_bytes_of --across 20 --down 20 in512.bmp)
raw20_bytes=$((10240 * 10240 * 3))  # the sheet's pixels, as a BMP file holds them

measure png8 "$tile --across 8 --down 8 in512.bmp out.png" out.png
measure png8_vips "vips replicate in512.bmp out.png[compression=6] 8 8" out.png
measure png8_convert "$convert -size 4096x4096 tile:in512.bmp -quality 65 out.png" out.png
measure png20 "$tile --across 20 --down 20 in512.bmp out.png" out.png
measure png20_dd "dd if=/dev/zero of=out.png bs=1M count=$png20_bytes iflag=count_bytes status=none" out.png
measure png20_dd_raw "dd if=/dev/zero of=out.png bs=1M count=$raw20_bytes iflag=count_bytes status=none" out.png
measure png_mirror "$tile --across 8 --down 8 --mirror xy in512.bmp out.png" out.png
measure png_brick "$tile --across 8 --down 8 --shift-rows 1/2 in512.bmp out.png" out.png
measure png_gap "$tile --across 8 --down 8 --gap 8 in512.bmp out.png" out.png
measure png_gap_plain "$tile --across 8 --down 8 in520.bmp out.png" out.png

# Peak resident sets in KiB: the wide sheet at level 6 and 0 and the gapped 20 by 20 one, each
# beside the picture saved as it is (its one copy), which holds the source.
[[ -f in360.bmp ]] || "$convert" -seed 7 -size 360x360 plasma:fractal -type TrueColor BMP3:in360.bmp
png_peak() {
  rm -f out.png
  /usr/bin/time -f %M "$tile" "$@" out.png 2>&1 >/dev/null | tail -n 1
  rm -f out.png
}
png_peaks="$(png_peak in360.bmp) $(png_peak --across 100 --down 10 in360.bmp)"
png_peaks+=" $(png_peak --across 100 --down 10 --png-compression 0 in360.bmp)"
png_peaks+=" $(png_peak in512.bmp) $(png_peak --across 20 --down 20 --gap 4 in512.bmp)"

# The files' sizes, each tool's made once more.
"$tile" --across 8 --down 8 in512.bmp png8.png
vips replicate in512.bmp "png8_vips.png[compression=6]" 8 8
"$convert" -size 4096x4096 tile:in512.bmp -quality 65 png8_convert.png
png8_sizes="$(stat -c %s png8.png) $(stat -c %s png8_vips.png) $(stat -c %s png8_convert.png)"
rm -f png8.png png8_vips.png png8_convert.png

python3 - "$here" $png8_sizes "$png20_bytes" $png_peaks <<'EOF'
import json, sys

sys.path.insert(0, sys.argv.pop(1))
from table import print_table

ours, vips, magick, png20 = (int(v) for v in sys.argv[1:5])
source360, wide6, wide0, source512, gap4 = (int(v) for v in sys.argv[5:10])

def median(name):
    with open(name + ".json") as f:
        return json.load(f)["results"][0]["median"]

t = median("png8")
rows = []
for name, label, goal in [("png8_vips", "vips replicate", 10), ("png8_convert", "convert tile:", 20)]:
    r = median(name) / t
    rows.append(("PNG 8x8 of 512x512 (level 6) vs " + label, "%.3f s" % t,
                 "%.3f s" % median(name), "%.1f x faster" % r, ">= %d x faster" % goal,
                 "yes" if r >= goal else "NO"))
r = ours / magick
rows.append(("  file size vs ImageMagick's (vips %.2f x)" % (vips / magick), "%.2f MB" % (ours / 1e6),
             "%.2f MB" % (magick / 1e6), "%.3f x" % r, "<= 1.05 x", "yes" if r <= 1.05 else "NO"))
t20, dd = median("png20"), median("png20_dd")
r = t20 / dd
rows.append(("PNG 20x20 of 512x512 (%.0f MB) vs dd of as many bytes" % (png20 / 1e6),
             "%.3f s" % t20, "dd %.3f s" % dd, "%.2f x dd" % r, "<= 3 x dd",
             "yes" if r <= 3 else "NO"))
raw = median("png20_dd_raw")
r = t20 / raw
rows.append(("  same vs dd of the sheet's raw bytes (315 MB)", "%.3f s" % t20, "dd %.3f s" % raw,
             "%.2f x dd" % r, "-", "-"))
for name, label, plain in [("png_mirror", "mirror xy", "png8"), ("png_brick", "brick 1/2", "png8"),
                           ("png_gap", "gap 8", "png_gap_plain")]:
    m, p = median(name), median(plain)
    r = m / p
    rows.append(("PNG 8x8 %s vs the plain sheet of its size" % label, "%.3f s" % m,
                 "plain %.3f s" % p, "%.2f x" % r, "<= 1.3 x", "yes" if r <= 1.3 else "NO"))

for label, peak, source in [("100x10 of 360x360, level 6", wide6, source360),
                            ("100x10 of 360x360, level 0", wide0, source360),
                            ("20x20 of 512x512, --gap 4", gap4, source512)]:
    over = (peak - source) / 1024
    rows.append(("PNG peak memory, " + label, "%.1f MB" % (peak / 1024),
                 "source %.1f MB" % (source / 1024), "+%.1f MB" % over, "<= +16 MB",
                 "yes" if over <= 16 else "NO"))

print_table(("PNG sheet", "quiltora", "reference", "ratio", "goal", "met"), rows)
EOF
