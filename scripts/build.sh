#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info):
#   bash scripts/build.sh                  everything, the tests included
#   bash scripts/build.sh TARGET...        only those programs and what they need
# Arguments that begin with -D go to the configure step instead.
set -euo pipefail
cd "$(dirname "$0")/.."
settings=()
targets=()
for argument in "$@"; do
  if [[ $argument == -D* ]]; then settings+=("$argument"); else targets+=(--target "$argument"); fi
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORVANE_CORE_ONLY=OFF -DPELORVANE_SANITIZE=OFF "${settings[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" "${targets[@]}"
