#!/usr/bin/env bash
# Configures and builds the project into build/ (the "build" preset of
# CMakePresets.json: Release with debug info, everything):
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
cmake --preset build "${settings[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" "${targets[@]}"
