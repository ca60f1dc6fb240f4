#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info):
#   bash scripts/build.sh            everything, the tests included
#   bash scripts/build.sh TARGET...  only those programs and what they need
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORVANE_CORE_ONLY=OFF -DPELORVANE_SANITIZE=OFF >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
