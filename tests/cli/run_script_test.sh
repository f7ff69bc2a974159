#!/usr/bin/env bash
# ./run with arguments runs quiltora-tile in the folder it is called from, and builds quietly:
# nothing of the build shows unless it fails. ./run installs only what building needs and
# ./test the rest; JOBS sets the parallelism of both. Tried on copies of the scripts in a
# project of stand-ins (install-deps, cmake, ctest and the built program), so nothing is
# really built.
#   run_script_test.sh path/to/run path/to/test
set -uo pipefail
script=$(realpath "$1")
test_script=$(realpath "$2")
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
cp "$test_script" "$project/test"
# Every stand-in writes its call to the calls file.
calls=$scratch/calls
export STUB_CALLS=$calls
printf '#!/bin/sh\necho "install-deps $*" >>"$STUB_CALLS"\nexit 0\n' >"$project/scripts/install-deps"
printf '#!/bin/sh\necho "ctest $*" >>"$STUB_CALLS"\nexit 0\n' >"$scratch/bin/ctest"
# cmake: configuring makes the cache, building makes the program; both talk, as cmake does.
cat >"$scratch/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "-- cmake was called with: $*"
echo "cmake $*" >>"$STUB_CALLS"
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
chmod +x "$project/run" "$project/test" "$project/scripts/install-deps" "$scratch/bin/cmake" \
  "$scratch/bin/ctest"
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

# What each script installs, how it configures, and how many jobs it builds with.
called() { grep -qF -- "$1" "$calls" || fail "$2: no call \"$1\" in: $(cat "$calls")"; }
rm -rf "$project/build"
: >"$calls"
JOBS=3 ../project/run --across 2 in.bmp out.bmp >/dev/null 2>&1 || fail "./run with JOBS=3"
called "install-deps build" "./run installs only what building needs"
called "-DQUILTORA_TESTS=OFF" "./run configures without the tests"
called "--build $project/build -j 3 --target quiltora-tile" "./run builds with JOBS jobs"
grep -q "install-deps test" "$calls" && fail "./run installs what the tests need"
: >"$calls"
JOBS=many ../project/run in.bmp out.bmp >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "./run refuses a JOBS that is not a number"
[[ ! -s $calls ]] || fail "a refused JOBS runs nothing: $(cat "$calls")"
: >"$calls"
JOBS=2 ../project/test >/dev/null 2>&1 || fail "./test with JOBS=2"
called "install-deps test" "./test installs what the tests need"
called "-DQUILTORA_TESTS=ON" "./test configures the tests"
called "--build build -j 2" "./test builds with JOBS jobs"
called "ctest --test-dir build --output-on-failure -j 2" "./test tests with JOBS jobs"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "./run and ./test as expected"
