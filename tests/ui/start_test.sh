#!/usr/bin/env bash
# The window program $1 (version $2) at start, before any window is shown: --help and
# --version answer without a display, a missing display gives one plain line and exit status
# 1 (never Qt's abort), and usage errors give exit status 2. A case that would show the window
# is not run here (the end-to-end test does that under Xvfb).
set -uo pipefail
program=$1 version=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch/runtime  # Qt warns on standard error without one
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A display number that no X server serves.
free_display=
for number in $(seq 150 199); do
  if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
    free_display=:$number
    break
  fi
done
[ -n "$free_display" ] || { echo "start test: no free display number" >&2; exit 1; }

no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
offscreen=(env QT_QPA_PLATFORM=offscreen)
no_window="quiltora: there is no display to show the window on"

# Each case: its name, the exit status, the whole standard output and standard error as
# patterns (* any text, ? any character), and how it is run. A program that shows a window
# instead of answering is ended after a while (status 124).
failures=0
check() {
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  timeout 10 "$@" > "$scratch/out" 2> "$scratch/err" < /dev/null
  local got=$?
  local got_out got_err
  got_out=$(cat "$scratch/out") got_err=$(cat "$scratch/err")
  if [ "$got" != "$status" ] || [[ $got_out != $out ]] || [[ $got_err != $err ]]; then
    echo "FAIL: $name: status $got (expected $status)" >&2
    echo "  stdout: $got_out" >&2
    echo "  stderr: $got_err" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

check "no DISPLAY" 1 "" "$no_window (DISPLAY is not set)" \
  "${no_display[@]}" "$program"
check "no DISPLAY, with a file" 1 "" "$no_window (DISPLAY is not set)" \
  "${no_display[@]}" "$program" picture.bmp
check "a display nobody serves" 1 "" "$no_window (could not connect to display $free_display)" \
  "${no_display[@]}" DISPLAY="$free_display" "$program"
check "a platform that is not there" 1 "" \
  "$no_window (Could not find the Qt platform plugin \"nowhere\" in \"\")" \
  "${no_display[@]}" QT_QPA_PLATFORM=nowhere "$program"
check "--help without a display" 0 "Usage: quiltora ?FILE?*man quiltora*" "" \
  "${no_display[@]}" "$program" --help
check "-h without a display, after a file" 0 "Usage: quiltora ?FILE?*" "" \
  "${no_display[@]}" "$program" picture.bmp -h
check "--version without a display" 0 "quiltora $version" "" \
  "${no_display[@]}" "$program" --version
check "-V after a Qt option" 0 "quiltora $version" "" \
  "${no_display[@]}" "$program" -platform offscreen -V
check "an unknown option" 2 "" "quiltora: unknown option --bogus (see quiltora --help)" \
  "${offscreen[@]}" "$program" --bogus
check "two files, Qt's options taken out first" 2 "" \
  "quiltora: one FILE at most, not 2 (see quiltora --help)" \
  "${offscreen[@]}" "$program" -style Fusion a.bmp b.bmp

[ "$failures" -eq 0 ] || { echo "start test: $failures failed" >&2; exit 1; }
echo "start test: all passed"
