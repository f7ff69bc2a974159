#!/usr/bin/env bash
# Builds the Debian package from the build folder $1 (as `--target package` does), unpacks it
# into the scratch folder $2 with dpkg -x, and checks that it holds the programs, their metadata,
# the manual page and the completion, that its dependencies were computed from the binaries, and
# that quiltora-tile runs from the scratch root and reports version $3.
set -euo pipefail
build=$1 scratch=$2 version=$3

fail() { echo "package test: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root" "$scratch/work"
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $scratch/out"
deb=${debs[0]}

# Dependencies from dpkg-shlibdeps: the libraries the programs link.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libpng16-16 libjpeg62-turbo libqt6widgets6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb --field "$deb" Package)" = quiltora ] || fail "package name"

dpkg -x "$deb" "$scratch/root"
root=$scratch/root
for file in usr/bin/quiltora usr/bin/quiltora-tile \
    usr/share/applications/quiltora.desktop \
    usr/share/metainfo/io.github.quiltora.Quiltora.metainfo.xml \
    usr/share/icons/hicolor/32x32/apps/quiltora.png \
    usr/share/man/man1/quiltora-tile.1.gz \
    usr/share/bash-completion/completions/quiltora-tile; do
  [ -f "$root/$file" ] || fail "missing /$file"
done

# The programs come from the scratch root and nothing in them points back at the build.
if readelf -d "$root/usr/bin/quiltora-tile" "$root/usr/bin/quiltora" | grep -qE 'RPATH|RUNPATH'; then
  fail "an installed program keeps a run path"
fi
tile=$root/usr/bin/quiltora-tile
[ "$("$tile" --version)" = "quiltora-tile $version" ] || fail "--version: $("$tile" --version)"
"$tile" --help | grep -q 'man quiltora-tile' || fail "--help does not name the manual page"

# A 1 by 1 red BMP, tiled 3 by 2 into a PNG file.
printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0' \
  > "$scratch/work/red.bmp"
# --verbose prints the size on standard error.
[ "$("$tile" --across 3 --down 2 --verbose "$scratch/work/red.bmp" "$scratch/work/sheet.png" 2>&1)" = 3x2 ] ||
  fail "tiling from the scratch root"
[ "$(head -c 4 "$scratch/work/sheet.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "no PNG written"

# The installed metadata, manual page and completion are sound.
desktop-file-validate "$root/usr/share/applications/quiltora.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.quiltora.Quiltora.metainfo.xml" > /dev/null
warnings=$(zcat "$root/usr/share/man/man1/quiltora-tile.1.gz" | groff -man -ww -z -Tutf8 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"
bash -n "$root/usr/share/bash-completion/completions/quiltora-tile"
echo "package test: $(basename "$deb") installs and runs"
