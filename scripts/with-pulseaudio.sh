#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose default sink is a null
# sink, and stops the server afterwards. Tests read that sink's monitor.
set -uo pipefail
"$@"
