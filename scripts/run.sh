#!/usr/bin/env bash
# Installs what is missing, builds the editor and soundmul (not the tests) and
# starts the editor on the desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: start the editor from a graphical desktop session (DISPLAY or WAYLAND_DISPLAY is unset)." >&2
  exit 1
fi
bash scripts/install-deps.sh
bash scripts/build.sh pelorvane-sound-editor soundmul

# A demo archive of synthesized sounds, made once, for trying the editor
# without an archive of one's own.
demo_dir="${HOME:-$PWD}/pelorvane-demo"
if [[ -f "$demo_dir/soundidx.mul" && -f "$demo_dir/sound.mul" ]] ||
  build/tools/soundmul/soundmul demo "$demo_dir" >/dev/null; then
  echo "Demo archive: $demo_dir/soundidx.mul and $demo_dir/sound.mul (load them with the Load button)."
fi
exec build/src/app/pelorvane-sound-editor
