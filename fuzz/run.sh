#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs one of them.
#   fuzz/run.sh TARGET SECONDS        fuzz TARGET for SECONDS from its kept corpus
#                                     (fuzz/corpus/TARGET), which it only reads: the
#                                     inputs the run finds go to a temporary folder,
#                                     or to FUZZ_CORPUS when that is set
#   fuzz/run.sh TARGET replay [FILE...]  run every input of the kept corpus once,
#                                     or only the files named
#   fuzz/run.sh build                 only build
# With FUZZ_BUILT=1 a run does not build first.
# TARGET is one of fuzz_targets in fuzz/common.sh. Findings are written to
# fuzz/findings/. Further arguments of a run that fuzzes go to libFuzzer.
# fuzz/campaign.sh runs the targets for longer and keeps what they find.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/common.sh

usage="usage: fuzz/run.sh TARGET SECONDS|replay [FILE...] | build"
target=${1:?$usage}
# FUZZ_BUILT=1: the targets are built already (scripts/test.sh runs two at
# once, and two builds of one folder at once would race).
[[ ${FUZZ_BUILT:-} == 1 ]] || fuzz_build_targets
[[ $target == build ]] && exit 0
fuzz_known_target "$target"
mode=${2:?$usage}
shift 2
binary=$fuzz_build/fuzz/$target

if [[ $mode == replay ]]; then
  (($#)) || set -- "$fuzz_corpus/$target"/*
  exec "$binary" "$@"
fi

corpus=${FUZZ_CORPUS:-}
if [[ -z $corpus ]]; then
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
fi
mkdir -p "$corpus" "$fuzz_findings"
mapfile -t options < <(fuzz_run_options "$target")
"$binary" -max_total_time="$mode" "${options[@]}" "$@" "$corpus" "$fuzz_corpus/$target"
