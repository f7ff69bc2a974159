#!/bin/sh
# Fuzzes each named target (all six when none is named) for SECONDS seconds from a seed taken
# from the clock, one after the other, at the lowest priority, keeping what the corpus grew to
# and any finding under BUILD/fuzz/long/. BUILD is a build made with QUILTORA_FUZZ=ON. Exits
# non-zero when a target reported a finding; the others still run. At the lowest priority a
# fuzzer may wait long for the processor beside other work, so one input may take 120 s of
# wall time (`./test` allows 30) before it counts as a hang.
#
#   fuzz/long_run.sh build-san 1800 [bmp_reader jpeg_reader icon_reader ...]
set -u
if [ $# -lt 2 ]; then
  echo "usage: fuzz/long_run.sh BUILD SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
shift 2
[ $# -gt 0 ] || set -- bmp_reader jpeg_reader icon_reader metafile_reader png_reader round_trip
failed=0
for name in "$@"; do
  script="$build/fuzz/$name.cmake"
  if [ ! -f "$script" ]; then
    echo "long_run.sh: no fuzz target $name in $build (configure with -DQUILTORA_FUZZ=ON)" >&2
    failed=1
    continue
  fi
  # The fuzzer runs from a copy, so that the build can go on while it runs.
  mkdir -p "$build/fuzz/long/$name"
  cp "$build/fuzz/$name" "$build/fuzz/long/$name/$name" || exit 2
  seed=$(date +%s)
  echo "== $name: $seconds s from seed $seed"
  if ! nice -n 19 cmake -DFUZZER="$build/fuzz/long/$name/$name" -DSECONDS="$seconds" \
      -DFUZZ_SEED="$seed" -DINPUT_TIMEOUT=120 -DCORPUS="$build/fuzz/long/$name/corpus" \
      -DFINDINGS="$build/fuzz/long/$name/findings" -P "$script"; then
    failed=1
  fi
done
exit $failed
