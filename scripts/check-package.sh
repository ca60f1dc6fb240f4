#!/usr/bin/env bash
# Installs the Debian package on a fresh, minimal Debian bookworm and tries it
# there:
#   bash scripts/check-package.sh [PACKAGE.deb]
# Without an argument it builds the package first (scripts/package.sh). Needs
# root (for the chroot), mmdebstrap and Debian's mirror. In a root made by
# mmdebstrap (the apt variant: the essential packages and apt, nothing more):
#   1. `apt-get install ./PACKAGE.deb` without recommended packages must pull
#      in every dependency, and every recommended package must be installable;
#   2. soundmul --version, soundmul demo DIR, and an import --convert of a
#      44.1 kHz stereo WAVE file work;
#   3. with bash-completion installed, an interactive bash completes soundmul
#      with the package's completion;
#   4. with appstream installed and its cache refreshed, `appstreamcli get`
#      finds the editor by the ID of the package's metadata;
#   5. the editor starts on a virtual X display (Xvfb) and shows its window;
#   6. `apt-get remove` leaves none of the package's files behind.
# bash-completion, appstream and Xvfb are installed for the checks only, after
# the package.
# PELORVANE_SCREENSHOT=FILE copies the virtual screen with the editor's window
# out to FILE (XWD format). The root is thrown away at the end.
set -euo pipefail

# The checks, run inside the fresh root:
#   check-package.sh --inside PACKAGE.deb [--screenshot]
if [[ ${1:-} == --inside ]]; then
  deb=$2
  screenshot=${3:-}
  package=pelorvane-sound-editor
  export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
  step() { echo "== [${SECONDS} s] $*"; }

  step "apt-get install $deb (without recommended packages)"
  apt-get install -y -q --no-install-recommends "$deb" >/tmp/install.log 2>&1 ||
    { cat /tmp/install.log; exit 1; }
  grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' /tmp/install.log
  dpkg-query -W -f='${Status}\n' "$package" | grep -qx 'install ok installed' ||
    { echo "$package is not installed"; exit 1; }
  step "the recommended packages can be installed"
  recommends=$(dpkg-query -W -f='${Recommends}' "$package" | sed -E 's/ *\|[^,]*//g; s/ *\([^)]*\)//g; s/,/ /g')
  apt-get install -s -q $recommends >/tmp/recommends.log 2>&1 || { cat /tmp/recommends.log; exit 1; }
  echo "$recommends: $(grep -E '^[0-9]+ upgraded' /tmp/recommends.log)"

  step "soundmul"
  soundmul --version
  soundmul --version | grep -qx "soundmul $(dpkg-query -W -f='${Version}' "$package")" ||
    { echo "soundmul --version does not give the package's version"; exit 1; }
  soundmul demo /tmp/demo
  # One second of noise, 16-bit stereo at 44100 Hz: it has to be converted.
  le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
  le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
  {
    printf RIFF; le32 $((36 + 176400)); printf 'WAVEfmt '; le32 16
    le16 1; le16 2; le32 44100; le32 176400; le16 4; le16 16
    printf data; le32 176400; head -c 176400 /dev/urandom
  } >/tmp/noise.wav
  soundmul import /tmp/demo/soundidx.mul /tmp/demo/sound.mul 100 /tmp/noise.wav --convert
  # 22050 mono 16-bit samples after the 40-byte name.
  entry=$(soundmul list /tmp/demo/soundidx.mul /tmp/demo/sound.mul | awk -F'\t' '$1 == 100')
  echo "slot 100: $entry"
  [[ $(cut -f3 <<<"$entry") == 44140 && $(cut -f6 <<<"$entry") == noise.wav ]] ||
    { echo "slot 100 does not hold one second converted to 22050 Hz mono"; exit 1; }
  soundmul verify /tmp/demo/soundidx.mul /tmp/demo/sound.mul

  # What the package installed, before anything else comes in.
  dpkg -L "$package" | sort >/tmp/files

  step "the checks' own tools: bash-completion, appstream, Xvfb"
  apt-get install -y -q --no-install-recommends bash-completion appstream xvfb x11-utils >/tmp/tools.log 2>&1 ||
    { cat /tmp/tools.log; exit 1; }

  step "soundmul's bash completion in an interactive bash"
  # A user's shell, whose .bashrc (Debian's default) turns bash-completion
  # on. bash-completion loads a command's completion when the command is first
  # completed: its loader is called here as a Tab would call it.
  mkdir -p /tmp/user
  cp /etc/skel/.bashrc /tmp/user/
  in_shell() { HOME=/tmp/user bash -ic "_completion_loader soundmul; $1" 2>/dev/null; }
  registered=$(in_shell 'complete -p soundmul')
  echo "complete -p soundmul: $registered"
  [[ $registered == 'complete -F _soundmul soundmul' ]] || { echo "no completion for soundmul"; exit 1; }
  offered=$(in_shell 'COMP_WORDS=(soundmul i); COMP_CWORD=1 COMP_LINE="soundmul i" COMP_POINT=10; _soundmul; echo "${COMPREPLY[*]}"')
  echo "soundmul i<Tab>: $offered"
  [[ $offered == "info import-all import" ]] || { echo "the completion offers \"$offered\""; exit 1; }

  step "the editor in the software centre's catalogue"
  metainfo=$(grep -E '^/usr/share/metainfo/.+\.metainfo\.xml$' /tmp/files)
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
  appstreamcli refresh-cache --force >/tmp/appstream.log 2>&1 || { cat /tmp/appstream.log; exit 1; }
  appstreamcli get "$id" | tee /tmp/component
  grep -qx "Identifier: $id .*" /tmp/component || { echo "appstreamcli get $id does not find the editor"; exit 1; }

  step "the editor on a virtual X display"
  mkdir -p /tmp/screen
  # Processes left running would keep mmdebstrap waiting for the chroot.
  trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
  # Xvfb picks a free display number (the chroot shares the host's X sockets).
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -fbdir /tmp/screen \
    3>/tmp/display >/tmp/xvfb-server.log 2>&1 &
  tries=100
  until [[ -s /tmp/display ]] && DISPLAY=":$(head -n 1 /tmp/display)" xwininfo -root >/dev/null 2>&1; do
    ((--tries)) || { cat /tmp/xvfb-server.log; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 /tmp/display)"
  # On X, whatever platform the caller's environment names (the test command
  # runs its window tests offscreen).
  QT_QPA_PLATFORM=xcb pelorvane-sound-editor >/tmp/editor.log 2>&1 &
  editor=$!
  title="Pelorvane Sound Editor $(dpkg-query -W -f='${Version}' "$package")"
  tries=300
  until xwininfo -name "$title" 2>/dev/null | grep -q 'Map State: IsViewable'; do
    if ! ((--tries)) || ! kill -0 "$editor" 2>/dev/null; then
      echo "no window \"$title\""; cat /tmp/editor.log; exit 1
    fi
    sleep 0.1
  done
  xwininfo -name "$title" | grep -E 'xwininfo|Width|Height|Map State' | sed 's/^ *//'
  if [[ -n $screenshot ]]; then
    sleep 1  # lets the window paint itself
    cp /tmp/screen/Xvfb_screen0 /tmp/window.xwd
  fi
  # The editor first, so that it never sees its X server go away.
  kill "$editor" 2>/dev/null || true
  wait "$editor" 2>/dev/null || true
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -s /tmp/editor.log ]] && sed 's/^/editor: /' /tmp/editor.log

  step "apt-get remove $package"
  apt-get remove -y -q "$package" >/tmp/remove.log 2>&1 || { cat /tmp/remove.log; exit 1; }
  # A path left behind is a leftover unless it is a folder that another
  # package owns too (/usr/bin and the like).
  left=0
  while read -r path; do
    [[ -e $path || -L $path ]] || continue
    [[ -d $path ]] && dpkg -S "$path" >/dev/null 2>&1 && continue
    echo "left behind: $path"
    left=1
  done </tmp/files
  ((left == 0))
  echo "all $(wc -l </tmp/files) paths of the package are gone or belong to other packages"
  exit 0
fi

((EUID == 0)) || { echo "check-package.sh makes a chroot: run it as root" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "mmdebstrap is missing (apt-get install mmdebstrap)" >&2; exit 1; }
start=$SECONDS
self=$(realpath "$0")
if [[ -n ${1:-} ]]; then
  deb=$(realpath "$1")
else
  deb=$(bash "$(dirname "$self")/package.sh" | tail -n 1)
fi
[[ -f $deb ]] || { echo "no package: $deb" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/package.deb"
cp "$self" "$work/check-package.sh"
echo "== [$((SECONDS - start)) s] a fresh Debian bookworm root (mmdebstrap, apt variant); the times inside it count from its start"
checks='chroot "$1" bash /tmp/check-package.sh --inside /tmp/package.deb'
out_hooks=()
if [[ -n ${PELORVANE_SCREENSHOT:-} ]]; then
  checks+=' --screenshot'
  out_hooks=(--customize-hook="copy-out /tmp/window.xwd $work")
fi
# The hooks run inside mmdebstrap's chroot, with /proc, /sys and /dev mounted.
mmdebstrap --quiet --variant=apt bookworm /dev/null \
  --customize-hook="copy-in $work/package.deb $work/check-package.sh /tmp" \
  --customize-hook="$checks" "${out_hooks[@]}"
if [[ -n ${PELORVANE_SCREENSHOT:-} ]]; then
  cp "$work/window.xwd" "$PELORVANE_SCREENSHOT"
fi
echo "check-package: all checks passed in $((SECONDS - start)) s"
