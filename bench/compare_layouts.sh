# The layouts of quiltora-tile beside ImageMagick, libvips and dd: a mirrored 20 by 20 sheet
# of a 512 by 512 picture and a gapped one of a 256 by 256 picture. Sourced by compare.sh, in
# its scratch folder and with its tools and measure(); prints one table of medians.
#
# ImageMagick's montage puts its spacing round every copy (-geometry +4+4: 8 pixels between
# copies and 4 at the edges), quiltora-tile's --gap 8 only between them; the sheets differ by
# those edges (less than 1 % of the bytes).
montage="$(command -v montage-im6.q16 || command -v /usr/bin/montage || true)"
if [[ -z "$montage" ]]; then
  echo "compare.sh: missing montage (install imagemagick)" >&2
  exit 1
fi

echo "Making the layouts' input ..." >&2
[[ -f in512.bmp ]] || "$convert" -seed 5 -size 512x512 plasma:fractal -type TrueColor BMP3:in512.bmp
# montage runs out of ImageMagick's default pixel cache (1 GiB of disk) on a 20 by 20 sheet of
# 512 by 512 copies, so the gapped sheet is made of 256 by 256 copies.
[[ -f in256.bmp ]] || "$convert" -seed 7 -size 256x256 plasma:fractal -type TrueColor BMP3:in256.bmp

bytes_of() {
  "$tile" "$@" out.bmp
  stat -c %s out.bmp
  rm -f out.bmp
}
mirror_bytes=$(bytes_of --across 20 --down 20 --mirror xy in512.bmp)
gap_bytes=$(bytes_of --across 20 --down 20 --gap 8 in256.bmp)

measure layout_mirror "$tile --across 20 --down 20 --mirror xy in512.bmp out.bmp"
measure layout_mirror_dd "dd if=/dev/zero of=out.bmp bs=1M count=$mirror_bytes iflag=count_bytes status=none"
measure layout_mirror_convert "$convert in512.bmp ( +clone -flop ) +append ( +clone -flip ) -append \
-write mpr:quad +delete -size 10240x10240 tile:mpr:quad out.bmp"
measure layout_mirror_vips "sh -c 'vips flip in512.bmp fx.v horizontal && vips join in512.bmp fx.v row.v \
horizontal && vips flip row.v ry.v vertical && vips join row.v ry.v quad.v vertical && \
vips replicate quad.v out.bmp 10 10'"
measure layout_gap "$tile --across 20 --down 20 --gap 8 in256.bmp out.bmp"
measure layout_gap_dd "dd if=/dev/zero of=out.bmp bs=1M count=$gap_bytes iflag=count_bytes status=none"
measure layout_gap_montage "$montage in256.bmp -duplicate 399 -tile 20x20 -geometry +4+4 out.bmp"
measure layout_gap_vips "sh -c 'vips embed in256.bmp cell.v 0 0 264 264 --extend background \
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
