#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info).
# Further arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORVANE_CORE_ONLY=OFF -DPELORVANE_SANITIZE=OFF "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
