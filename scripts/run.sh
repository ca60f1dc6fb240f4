#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

# A demo archive of synthesized sounds, made once, for trying the editor
# without an archive of one's own.
demo_dir="${HOME:-$PWD}/pelorvane-demo"
if [[ -f "$demo_dir/soundidx.mul" && -f "$demo_dir/sound.mul" ]] ||
  build/tools/soundmul/soundmul demo "$demo_dir" >/dev/null; then
  echo "Demo archive: $demo_dir/soundidx.mul and $demo_dir/sound.mul (load them with the Load button)."
fi
if [[ -x build/src/app/pelorvane-sound-editor ]]; then
  exec build/src/app/pelorvane-sound-editor
fi
echo "The editor's window is not built yet; the core library and its tests are in build/."
