#!/usr/bin/env bash
# The bash completion of quiltora-tile in a bare bash: no bash-completion package and no extglob.
# It offers the picture files of every kind the program reads, in any letter case, the values of
# options after a space and after "=", and no options after "--". Its lists of options, kinds and
# values are checked against what the program itself names (--help, and its messages for a wrong
# value), which come from the formats it registers.
#   completion_test.sh src/cli/quiltora-tile.bash build/src/cli/quiltora-tile
set -uo pipefail
completion=$1
program=$(realpath "$2")
shopt -u extglob
# shellcheck source=/dev/null
source "$completion"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
failures=0

# Completes the words given, the last being the one under the cursor; prints the offers sorted
# on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _quiltora_tile
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local wanted=$1 got
  shift
  got=$(offers "$@")
  if [[ $got != "$wanted" ]]; then
    echo "FAILED: quiltora-tile ${*:2} -> \"$got\", expected \"$wanted\""
    failures=$((failures + 1))
  fi
}

# The values an option takes, as the program itself names them in its message for a wrong one
# (its lists come from the formats it registers), sorted on one line: "bmp jpeg png tiff webp".
# `$3`: the OUTPUT the option is given for (out.bmp).
named_values() {
  local said
  said=$("$program" "$1" "$2" - "${3:-out.bmp}" 2>&1 </dev/null |
    sed -n 's/.*needs \(one of \)\?\(.*\), not.*/\2/p')
  said=${said//,/}
  said=${said// or / }
  printf '%s\n' $said | sort | tr '\n' ' ' | sed 's/ $//'
}

kinds=$(named_values --input-format no-such)
if [[ -z $kinds ]]; then
  echo "FAILED: no list of kinds from $program"
  exit 1
fi

mkdir pictures
touch notes.txt pictures/a.BMP pictures/b.png pictures/c.JpEg pictures/d.txt pictures/-e.ico
files=()
for kind in $kinds; do
  touch "pictures/upper.${kind^^}" "pictures/lower.$kind"
  files+=("pictures/upper.${kind^^}" "pictures/lower.$kind")
done
every=$(printf '%s\n' pictures/a.BMP pictures/b.png pictures/c.JpEg pictures/-e.ico "${files[@]}" |
  sort | tr '\n' ' ' | sed 's/ $//')

expect "$every" quiltora-tile pictures/
expect "$every" quiltora-tile --across 2 pictures/
expect "pictures" quiltora-tile pic
expect "notes.txt" quiltora-tile no  # no picture matches: any file
expect "--format" quiltora-tile --form
expect "--input-format" quiltora-tile --inp
expect "bmp jpeg png tiff webp" quiltora-tile --format ""
expect "bmp jpeg png tiff webp" quiltora-tile --format =
expect "lzw" quiltora-tile --tiff-compression l
expect "png" quiltora-tile --format = p
expect "--format=png" quiltora-tile --format=p
expect "$kinds" quiltora-tile --input-format = ""
expect "x xy y" quiltora-tile --mirror ""
expect "navajowhite navy" quiltora-tile --background na
expect "" quiltora-tile --across ""
expect "" quiltora-tile --size=
# Every option --help names, and no other; every option's values as the program names them.
options=$("$program" --help | grep -oE '(^|[ [|,])--?[a-zA-Z][a-z-]*' | sed -E 's/^[ [|,]//' |
  sort -u | tr '\n' ' ' | sed 's/ $//')
expect "-- $options" quiltora-tile -
expect "$(named_values --format no-such)" quiltora-tile --format ""
expect "$(named_values --tiff-compression no-such out.tif)" quiltora-tile --tiff-compression ""
expect "$(named_values --mirror no-such)" quiltora-tile --mirror ""
levels=$("$program" --png-compression no-such - out.png 2>&1 </dev/null |
  sed -n 's/.*from \([0-9]*\) to \([0-9]*\), not.*/\1 \2/p')
expect "$(seq $levels | sort | tr '\n' ' ' | sed 's/ $//')" quiltora-tile --png-compression ""
expect "pictures/-e.ico" quiltora-tile -- pictures/-
(cd pictures && got=$(offers quiltora-tile --across 2 -- -) &&
  [[ $got == "-e.ico" ]]) || { echo "FAILED: no options after --"; failures=$((failures + 1)); }

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all completions as expected"
