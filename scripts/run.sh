#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [[ -x build/src/app/pelorvane-sound-editor ]]; then
  exec build/src/app/pelorvane-sound-editor
fi
echo "The editor's window is not built yet; the core library and its tests are in build/."
