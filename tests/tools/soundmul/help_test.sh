#!/usr/bin/env bash
# The manual page as installed: cmake --install puts it at share/man/man1/soundmul.1,
# man renders it without a warning, its synopsis holds every command line that
# soundmul --help lists (each command with its arguments and options), and it
# describes the exit codes.
#   man_page_test.sh CMAKE BUILD_DIR SOUNDMUL
set -euo pipefail
cmake=$1 build=$2 soundmul=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --component soundmul --prefix "$prefix" >/dev/null
page=$prefix/share/man/man1/soundmul.1
[[ -f $page ]] || { echo "not installed: $page"; exit 1; }

# Plain ASCII, so that "--" and "-" read as typed.
text=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>"$prefix/warnings" | tr -s ' ')
if [[ -s $prefix/warnings ]]; then
  echo "man warns:"; cat "$prefix/warnings"; exit 1
fi

status=0
commands=$("$soundmul" --help | sed -n 's/^  \(soundmul .*\)/\1/p')
[[ -n $commands ]] || { echo "soundmul --help lists no command line"; exit 1; }
while read -r line; do
  grep -qxF " $line" <<<"$text" || { echo "not in the synopsis: $line"; status=1; }
done <<<"$commands"
for paragraph in "EXIT STATUS" " 0" " 1" " 2" " --version"; do
  grep -qE "^$paragraph( |\$)" <<<"$text" || { echo "no paragraph \"$paragraph\""; status=1; }
done
exit $status
