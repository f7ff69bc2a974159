#!/usr/bin/env bash
# The README's synopsis of quiltora-tile is the usage of --help, and the manual page names every
# option --help names, and no other.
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

if ((failures > 0)); then exit 1; fi
echo "the README, --help and the manual page agree"
