#!/usr/bin/env bash
# ./run with arguments runs quiltora-tile in the folder it is called from, and builds quietly:
# nothing of the build shows unless it fails. Tried on a copy of the script in a project of
# stand-ins (install-deps, cmake and the built program), so nothing is really built.
#   run_script_test.sh path/to/run
set -uo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

project=$scratch/project
mkdir -p "$project/scripts" "$scratch/bin" "$scratch/elsewhere/pictures"
cp "$script" "$project/run"
printf '#!/bin/sh\nexit 0\n' >"$project/scripts/install-deps"
# cmake: configuring makes the cache, building makes the program; both talk, as cmake does.
cat >"$scratch/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "-- cmake was called with: $*"
build=""
while [ $# -gt 0 ]; do
  case $1 in
    -B) build=$2; shift ;;
    --build) build=$2; shift ;;
  esac
  shift
done
if [ -n "${STUB_BUILD_FAILS:-}" ]; then
  echo "main.cpp:1: error: the build is broken"
  exit 1
fi
mkdir -p "$build/src/cli"
touch "$build/CMakeCache.txt"
printf '#!/bin/sh\necho "in $(pwd): $*"\n' >"$build/src/cli/quiltora-tile"
chmod +x "$build/src/cli/quiltora-tile"
STUB
chmod +x "$project/run" "$project/scripts/install-deps" "$scratch/bin/cmake"
export PATH=$scratch/bin:$PATH

cd "$scratch/elsewhere" || exit 1
first_err=$(../project/run --across 2 pictures/in.bmp out.bmp 2>&1 >/dev/null)
[[ $first_err == "run: building in $project/build for the first time"* ]] ||
  fail "the first build says only that it builds: \"$first_err\""

out=$(../project/run --across 2 pictures/in.bmp out.bmp 2>"$scratch/err")
status=$?
[[ $status -eq 0 ]] || fail "exit status $status"
[[ $out == "in $scratch/elsewhere: --across 2 pictures/in.bmp out.bmp" ]] ||
  fail "the tool runs in the caller's folder with the arguments as given: \"$out\""
[[ ! -s $scratch/err ]] || fail "a build with nothing to say is silent: \"$(cat "$scratch/err")\""

out=$(STUB_BUILD_FAILS=1 ../project/run in.bmp out.bmp 2>"$scratch/err")
status=$?
[[ $status -ne 0 ]] || fail "a failed build fails the run"
[[ -z $out ]] || fail "a failed build runs nothing: \"$out\""
grep -q "error: the build is broken" "$scratch/err" || fail "a failed build shows its output"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "./run as expected"
