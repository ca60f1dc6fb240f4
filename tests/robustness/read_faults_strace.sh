#!/usr/bin/env bash
# soundmul from outside, under strace's fault injection: every command, with
# each of its reads of the archive or of a sound file (pread64 and read) failed
# in turn with EIO, must exit with a code that is not 0, print an error that
# names the file ("Cannot read file "PATH". ..."; a save's new file that it
# reads back is named by the file it replaces), and leave every file as it
# was: the pair, which soundmul verify accepts, stays so. The reads of other files
# (the dynamic loader's, the system's own) are left alone.
#   read_faults_strace.sh SOUNDMUL
set -euo pipefail
soundmul=$1
command -v strace >/dev/null || { echo "strace is not installed (scripts/install-deps.sh)"; exit 1; }
# Where tracing is not allowed (a container without ptrace), the test skips.
strace -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scene=$work/scene
status=0 other=0
declare -A faulted=([pread64]=0 [read]=0)
fail() { echo "FAIL: $*"; status=1; }

# The demo archive, a sound in the stored form, one that --convert converts,
# and folders for import-all and export-all; made once, and copied anew for
# each run.
"$soundmul" demo "$work/made" >/dev/null
"$soundmul" export "$work/made/soundidx.mul" "$work/made/sound.mul" 1 "$work/made/in.wav"
mkdir "$work/made/sounds" "$work/made/wav"
"$soundmul" export-all "$work/made/soundidx.mul" "$work/made/sound.mul" "$work/made/sounds" >/dev/null
cp "$work/made/in.wav" "$work/made/sounds/0200-new.wav"
# The same sound said to be at 44100 Hz (its rate and byte rate), for --convert.
cp "$work/made/in.wav" "$work/made/in44k.wav"
printf '\x44\xac\x00\x00\x88\x58\x01\x00' | dd of="$work/made/in44k.wav" bs=1 seek=24 conv=notrunc status=none
cp -r "$work/made" "$work/other"
# The pair verifies; a run that leaves every file as it was leaves it so.
"$soundmul" verify "$work/made/soundidx.mul" "$work/made/sound.mul" >/dev/null || fail "the scene's pair does not verify"
prepare() {
  rm -rf "$scene"
  cp -r "$work/made" "$scene"
}
listing() { (cd "$scene" && find . -printf '%p %y %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
prepare
before=$(listing)

# Each command as it is run, "@" for the scene's folder.
commands=(
  "info @/soundidx.mul @/sound.mul"
  "list @/soundidx.mul @/sound.mul --json"
  "verify @/soundidx.mul @/sound.mul"
  "diff @/soundidx.mul @/sound.mul @/../other/soundidx.mul @/../other/sound.mul"
  "export @/soundidx.mul @/sound.mul 1 @/out.wav"
  "export-all @/soundidx.mul @/sound.mul @/wav"
  "import @/soundidx.mul @/sound.mul 200 @/in.wav"
  "import @/soundidx.mul @/sound.mul 200 @/in44k.wav --convert"
  "import-all @/soundidx.mul @/sound.mul @/sounds"
  "import-all @/soundidx.mul @/sound.mul @/sounds --dry-run"
  "rename @/soundidx.mul @/sound.mul 1 renamed"
  "delete @/soundidx.mul @/sound.mul 1"
  "reindex @/soundidx.mul @/sound.mul @/soundidx.mul @/sound.mul"
  "reindex @/soundidx.mul @/sound.mul @/new.idx @/new.mul"
)

for line in "${commands[@]}"; do
  read -r -a words <<<"${line//@/$scene}"
  for call in pread64 read; do
    prepare
    # The calls of a run without a fault, each with the file it reads.
    code=0
    strace -f -y -qq -e trace="$call" -o "$work/trace" "$soundmul" "${words[@]}" >/dev/null 2>"$work/err" || code=$?
    ((code == 0)) || fail "soundmul ${line} fails without a fault: $(cat "$work/err")"
    # Each line: the process ID (padded with spaces), the call, its file.
    mapfile -t files < <(sed -n "s/^[0-9 ]*$call([0-9]*<\([^>]*\)>.*/\1/p" "$work/trace")
    # Every command reads the archive with pread64: none traced is strace failing.
    reads=0
    for file in "${files[@]}"; do [[ $file == "$scene"/* ]] && reads=$((reads + 1)); done
    [[ $call == read ]] || ((reads > 0)) || fail "soundmul ${line}: strace traced no read of the archive"
    for n in "${!files[@]}"; do
      file=${files[n]}
      if [[ $file != "$scene"/* ]]; then other=$((other + 1)); continue; fi
      prepare
      code=0
      strace -f -qq -e trace="$call" -e inject="$call:error=EIO:when=$((n + 1))" -o /dev/null \
        "$soundmul" "${words[@]}" >"$work/out" 2>"$work/err" || code=$?
      faulted[$call]=$((faulted[$call] + 1))
      what="soundmul ${line} with $call $((n + 1)) ($file) failed"
      name=${file##*/} named=$file
      if [[ $name == .*.pelorvane-save-*.tmp ]]; then
        target=${name#.}
        named=${file%/*}/${target%.pelorvane-save-*}
      fi
      ((code != 0)) || fail "$what: exit code 0"
      grep -qF "Cannot read file \"$file\". Input/output error" "$work/err" ||
        grep -qF "Cannot read file \"$named\". Input/output error" "$work/err" ||
        fail "$what: no error naming the file: $(cat "$work/err")"
      [[ $(listing) == "$before" ]] || fail "$what: the files changed"
    done
  done
done
echo "reads of the archive or a sound file failed in turn: ${faulted[pread64]} pread64, ${faulted[read]} read;" \
  "$other reads of other files left alone"
exit $status
