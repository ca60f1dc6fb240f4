#!/usr/bin/env bash
# soundmul's command table, printed by soundmul --help, is the one source of
# its commands: the manual page and the README list them again, and must
# list exactly those, in full and in order.
#   - The manual page as installed (cmake --install puts it at
#     share/man/man1/soundmul.1), rendered by man without a warning: its
#     synopsis and the headings of its COMMANDS section are the command lines
#     of soundmul --help, each command with its arguments and options; every
#     option of a command is described under the command or in OPTIONS; it
#     describes the exit codes.
#   - The README's command list is the command lines of soundmul --help.
#   help_test.sh CMAKE BUILD_DIR SOUNDMUL README
set -euo pipefail
cmake=$1 build=$2 soundmul=$3 readme=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
# Two lists of lines, the second expected to equal the first.
same_lines() {
  local what=$1 expected=$2 actual=$3
  [[ $actual == "$expected" ]] || fail "$what differs from soundmul --help:
$(diff <(echo "$expected") <(echo "$actual") || true)"
}

usage=$("$soundmul" --help | sed -n 's/^  \(soundmul .*\)/\1/p')
[[ -n $usage ]] || { echo "soundmul --help lists no command line"; exit 1; }
commands=$(cut -d' ' -f2 <<<"$usage")

"$cmake" --install "$build" --component soundmul --prefix "$prefix" >/dev/null
page=$prefix/share/man/man1/soundmul.1
[[ -f $page ]] || { echo "not installed: $page"; exit 1; }
# Plain ASCII, so that "--" and "-" read as typed.
text=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/warnings")
if [[ -s $prefix/warnings ]]; then
  echo "man warns:"; cat "$prefix/warnings"; exit 1
fi
# The lines of one section of the page, without it heading.
section() { awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' <<<"$text"; }

# The synopsis: the command lines of the commands, then the lines for the
# help and the version.
synopsis=$(section SYNOPSIS | tr -s ' ' | sed 's/^ //' | grep -v '^$')
same_lines "The manual page's synopsis" "$usage" "$(grep -E "^soundmul ($(paste -sd'|' <<<"$commands"))( |$)" <<<"$synopsis")"
for line in "soundmul COMMAND --help" "soundmul --help" "soundmul --version"; do
  grep -qxF "$line" <<<"$synopsis" || fail "not in the synopsis: $line"
done

# COMMANDS: a heading (indented 7 columns) for each command, and the
# command's options described below it, each at the start of a line.
headings=$(section COMMANDS | grep -E '^ {7}[^ ]' | tr -s ' ' | sed 's/^ /soundmul /')
same_lines "The headings of the manual page's COMMANDS" "$usage" "$headings"
# (awk without interval expressions: seven spaces written out)
described=$(section COMMANDS | awk '/^       [^ ]/ { command = $1; next }
                                    match($0, /^ +--[a-z-]+/) { o = substr($0, RSTART, RLENGTH); gsub(/ /, "", o); print command, o }')
general=$(section OPTIONS | grep -oE '^ {7}--[a-z-]+' | tr -d ' ')
while read -r _ command words; do
  for option in $(grep -oE '\[--[a-z-]+' <<<"$words" | tr -d '['); do
    grep -qxF "$command $option" <<<"$described" || grep -qxF -- "$option" <<<"$general" ||
      fail "the manual page does not describe $command's $option"
  done
done <<<"$usage"

for paragraph in "EXIT STATUS" " 0" " 1" " 2" " --version" " --json"; do
  grep -qE "^$paragraph( |\$)" <<<"$(tr -s ' ' <<<"$text")" || fail "no paragraph \"$paragraph\""
done

# The README: the indented lines that follow its soundmul heading.
listed=$(awk '/^## soundmul/ { inside = 1; next } /^#/ { inside = 0 }
              inside && /^    soundmul / { print; listing = 1; next } listing { exit }' "$readme" | tr -s ' ' | sed 's/^ //')
same_lines "The README's command list" "$usage" "$listed"
exit $status
