#!/usr/bin/env bash
# Takes the README's picture of the window, docs/window.png: the real program
# on a private virtual X display, the demo archive loaded through its own file
# dialogs and one sound selected.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh real_display_tests
PELORVANE_SCREENSHOT="$PWD/docs/window.png" bash scripts/with-xvfb.sh \
  build/tests/ui/real_display_tests realProgramLoadsAndExports
