#!/usr/bin/env bash
# Builds the Debian package from the build folder $1 (as `--target package` does), unpacks it
# into the scratch folder $2 with dpkg -x, and checks that it holds the programs, their metadata,
# the manual pages, the icons, the copyright and changelog and the completion, that its
# dependencies were computed from the binaries, that lintian finds no error or warning in it,
# that both programs run from the scratch root and report version $3 (the window's answers need
# no display), and that the metadata validators pass the installed files without a remark.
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
icon_sizes=(16 22 24 32 48 64 128 256)
files=(usr/bin/quiltora usr/bin/quiltora-tile
  usr/share/applications/quiltora.desktop
  usr/share/metainfo/io.github.quiltora.quiltora.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/quiltora.svg usr/share/pixmaps/quiltora.xpm
  usr/share/man/man1/quiltora.1.gz usr/share/man/man1/quiltora-tile.1.gz
  usr/share/doc/quiltora/copyright usr/share/doc/quiltora/changelog.gz
  usr/share/bash-completion/completions/quiltora-tile)
for size in "${icon_sizes[@]}"; do
  files+=("usr/share/icons/hicolor/${size}x${size}/apps/quiltora.png")
done
for file in "${files[@]}"; do
  [ -f "$root/$file" ] || fail "missing /$file"
done

# Each icon is as large as its folder says: the PNG header's width and height.
for size in "${icon_sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quiltora.png
  [ "$(od -An -tx1 -j12 -N4 "$png" | tr -d ' ')" = 49484452 ] || fail "$png is no PNG"
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)" = "$size $size" ] ||
    fail "$png is not $size by $size"
done

# The changelog's latest entry is this version, by the package's maintainer.
changelog=$scratch/changelog
zcat "$root/usr/share/doc/quiltora/changelog.gz" > "$changelog"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest version is not $version"
[ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" = "$(dpkg-deb --field "$deb" Maintainer)" ] ||
  fail "the changelog's maintainer is not the package's"

# lintian: no error and no warning (its notes are shown, not failed on).
if ! lintian --display-info --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1; then
  cat "$scratch/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi

# The programs come from the scratch root and nothing in them points back at the build.
if readelf -d "$root/usr/bin/quiltora-tile" "$root/usr/bin/quiltora" | grep -qE 'RPATH|RUNPATH'; then
  fail "an installed program keeps a run path"
fi
tile=$root/usr/bin/quiltora-tile
[ "$("$tile" --version)" = "quiltora-tile $version" ] || fail "--version: $("$tile" --version)"
window=$root/usr/bin/quiltora
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$window" --version)" = "quiltora $version" ] ||
  fail "quiltora --version without a display"
env -u DISPLAY -u WAYLAND_DISPLAY "$window" --help | grep -q 'man quiltora' ||
  fail "quiltora --help does not name the manual page"
"$tile" --help | grep -q 'man quiltora-tile' || fail "--help does not name the manual page"

# A 1 by 1 red BMP, tiled 3 by 2 into a PNG file.
printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0' \
  > "$scratch/work/red.bmp"
# --verbose prints the size on standard error.
[ "$("$tile" --across 3 --down 2 --verbose "$scratch/work/red.bmp" "$scratch/work/sheet.png" 2>&1)" = 3x2 ] ||
  fail "tiling from the scratch root"
[ "$(head -c 4 "$scratch/work/sheet.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "no PNG written"

# The installed metadata, manual pages and completion are sound; the validators make no remark,
# not even a pedantic one.
desktop-file-validate "$root/usr/share/applications/quiltora.desktop"
remarks=$(appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/io.github.quiltora.quiltora.metainfo.xml" 2>&1) ||
  fail "metainfo: $remarks"
! grep -qE '^[EWIP]: ' <<< "$remarks" || fail "metainfo: $remarks"
for page in quiltora quiltora-tile; do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -ww -z -Tutf8 2>&1)
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
done
bash -n "$root/usr/share/bash-completion/completions/quiltora-tile"
echo "package test: $(basename "$deb") installs and runs"
