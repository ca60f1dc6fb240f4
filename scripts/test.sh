#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the full build's tests (core, audio against a private PulseAudio server, window offscreen)
#   2. the core's tests again under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DPELORVANE_CORE_ONLY=ON -DPELORVANE_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
status=0
bash scripts/with-pulseaudio.sh ctest --test-dir build --output-on-failure || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure || status=1
exit $status
