#!/usr/bin/env bash
# The bash completion as installed: cmake --install puts it at
# share/bash-completion/completions/soundmul, where bash-completion finds it
# (for a prefix other than /usr, through XDG_DATA_DIRS), and it offers the commands, each command's
# options, and for each argument the files it expects. Every argument that
# soundmul --help names has a kind of file in the completion.
#   completion_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --component soundmul --prefix "$prefix" >/dev/null
[[ -f $prefix/share/bash-completion/completions/soundmul ]] ||
  { echo "not installed: share/bash-completion/completions/soundmul"; exit 1; }
mkdir "$work/files" "$work/files/sounds"
touch "$work"/files/{a.mul,B.MUL,b.wav,c.flac,d.ogg,e.OPUS,f.aiff,g.mp3,notes.txt}

# Runs in a bash of its own, as an interactive shell would: bash-completion
# loads the completion the first time soundmul is completed.
bash --norc --noprofile -s "$prefix" "$work/files" <<'EOF'
set -uo pipefail
prefix=$1
cd "$2"
export PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share
source /usr/share/bash-completion/bash_completion
__load_completion soundmul || { echo "bash-completion finds no completion for soundmul"; exit 1; }
registered=$(complete -p soundmul)
[[ $registered == 'complete -F _soundmul soundmul' ]] || { echo "complete -p soundmul: $registered"; exit 1; }
status=0

# expect LINE OFFERED: LINE is the command line up to the cursor (split at
# spaces; after a last space the word completed is empty), OFFERED the words
# offered, sorted.
expect() {
  local -a COMP_WORDS
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=('')
  local COMP_LINE=$1 COMP_POINT=${#1} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _soundmul
  local offered
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  [[ $offered == "$2" ]] || { echo "\"$1\": offered \"$offered\", not \"$2\""; status=1; }
}

expect 'soundmul ' '--help --version delete demo diff export export-all import import-all info list reindex rename verify'
expect 'soundmul i' 'import import-all info'
expect 'soundmul info ' 'B.MUL a.mul sounds'
expect 'soundmul list a.mul a.mul -' '--help --json'
expect 'soundmul list a.mul a.mul ' ''
expect 'soundmul diff a.mul a.mul a.mul ' 'B.MUL a.mul sounds'
expect 'soundmul reindex a.mul a.mul a.mul a' 'a.mul'
expect 'soundmul export a.mul a.mul ' ''
expect 'soundmul export a.mul a.mul 7 ' 'b.wav sounds'
expect 'soundmul export-all a.mul a.mul ' 'sounds'
expect 'soundmul import a.mul a.mul 7 ' 'b.wav sounds'
expect 'soundmul import --convert a.mul a.mul 7 ' 'b.wav c.flac d.ogg e.OPUS f.aiff g.mp3 sounds'
expect 'soundmul import a.mul a.mul 7 b.wav --' '--convert --help --name --no-wait'
expect 'soundmul import a.mul --name ' ''
expect 'soundmul import --name x a.mul ' 'B.MUL a.mul sounds'
expect 'soundmul import --name x a.mul a.mul 7 ' 'b.wav sounds'
expect 'soundmul import a.mul a.mul -- --7 ' 'b.wav sounds'
expect 'soundmul import-all a.mul a.mul ' 'sounds'
expect 'soundmul rename a.mul a.mul 7 ' ''
expect 'soundmul demo ' 'sounds'
expect 'soundmul frobnicate ' ''

# Every argument of every command is one the completion knows.
while read -r command arguments; do
  for argument in $arguments; do
    [[ $argument == '['* || $argument == *']' ]] && continue
    [[ -n ${_soundmul_argument_files[$argument]+known} ]] ||
      { echo "the completion does not know what $command's $argument expects"; status=1; }
  done
done < <(soundmul --help | sed -n 's/^  soundmul //p')
exit $status
EOF
