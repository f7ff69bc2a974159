#!/usr/bin/env bash
# The README's synopsis of quiltora-tile is the usage of --help, the manual page names every
# option --help names, and no other, and its lists of kinds and values are the ones the program
# names (which come from the formats it registers).
#   docs_agree_test.sh build/src/cli/quiltora-tile README.md src/cli/quiltora-tile.1
set -uo pipefail
program=$1 readme=$2 manual=$3
failures=0

# The synopsis forms, one a line: each begins with "quiltora-tile", continuation lines joined.
forms() {
  sed -e 's/^Usage: //' | tr -s ' ' | awk '
    /^ ?quiltora-tile/ { if (form != "") print form; form = $0; next }
    { form = form " " $0 }
    END { if (form != "") print form }' | sed -e 's/^ //' -e 's/  */ /g'
}

help=$("$program" --help)
from_help=$(printf '%s\n' "$help" | sed -n '1,/^$/p' | sed '/^$/d' | forms)
# The first code block after the heading "## quiltora-tile".
from_readme=$(awk '/^## quiltora-tile/ { section = 1; next }
  section && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$readme" | forms)
if [[ $from_help != "$from_readme" ]]; then
  echo "FAILED: the README's synopsis differs from --help:"
  diff <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_readme")
  failures=$((failures + 1))
fi

options_in_help=$(printf '%s\n' "$help" | grep -oE '(^|[ [|,])--?[a-zA-Z][a-z-]*' |
  sed -E 's/^[ [|,]//' | sort -u)
options_in_manual=$(sed 's/\\-/-/g' "$manual" | grep -oE '(^|[ [|(])--?[a-zA-Z][a-z-]*' |
  sed -E 's/^[ [|(]//' | grep -vE '^-(-)?$' | sort -u)
if [[ $options_in_help != "$options_in_manual" ]]; then
  echo "FAILED: the options of --help (<) and of the manual page (>) differ:"
  diff <(printf '%s\n' "$options_in_help") <(printf '%s\n' "$options_in_manual")
  failures=$((failures + 1))
fi

# What the program names as the values of `$1` in its message for a wrong one (from the formats
# it registers), one a line, sorted. `$2`: the OUTPUT the option is given for.
program_values() {
  "$program" "$1" no-such - "$2" 2>&1 </dev/null |
    sed -n 's/.*needs \(one of \)\?\(.*\), not.*/\2/p' | sed 's/, / /g; s/ or / /g' |
    tr ' ' '\n' | sed '/^$/d' | sort
}
# The words set in bold (.B, .BR) in the manual page's entry for option `$1` (as "format" for
# "--format", an option with a value): the values it lists, aliases in parentheses (.RB) left out.
manual_values() {
  sed 's/\\-/-/g' "$manual" | awk -v entry="^[.]BI --$1 " '
    $0 ~ entry { inside = 1; next }
    inside && /^[.](TP|SS|SH)/ { exit }
    inside && /^[.]BR? [a-z0-9]+( |$)/ { print $2 }' | sort -u
}
# The extensions the manual page gives INPUT under FILE FORMATS, without their dots.
manual_input_extensions() {
  awk '/^[.]SH FILE FORMATS/ { inside = 1; next }
    inside && /^[.](PP|SH)/ { exit }
    inside && /^[.]B [.][a-z]+/ { sub(/^[.]/, "", $2); print $2 }' "$manual" | sort -u
}
agree() {
  if [[ $2 != "$3" ]]; then
    echo "FAILED: $1 differ from the program's (<) in the manual page (>):"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3")
    failures=$((failures + 1))
  fi
}
kinds=$(program_values --input-format out.bmp)
agree "the kinds of --input-format" "$kinds" "$(manual_values input-format)"
agree "the kinds INPUT is read as" "$kinds" "$(manual_input_extensions)"
agree "the formats of --format" "$(program_values --format out.bmp)" "$(manual_values format)"
agree "the compressions of --tiff-compression" "$(program_values --tiff-compression out.tif)" \
  "$(manual_values tiff-compression)"

if ((failures > 0)); then exit 1; fi
echo "the README, --help, the program's lists and the manual page agree"
