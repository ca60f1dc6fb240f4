#!/usr/bin/env bash
# A fuzzing campaign: runs each target in turn for SECONDS from its kept
# corpus and the seeds, then merges what it found into the kept corpus,
# minimized (libFuzzer's -merge=1). Stops after the first target that finds a
# fault, with the finding in fuzz/findings/ and the command that reproduces it.
#   fuzz/campaign.sh SECONDS [TARGET...]    every target of fuzz/common.sh when none is named
#   FUZZ_JOBS=N fuzz/campaign.sh ...        N processes for each target (libFuzzer's -fork)
# SECONDS 0 only minimizes the kept corpus again: after a new seed (in
# make_seeds.cpp) or regression input. The seeds (seed-NAME) and the
# regressions (regression-NAME) are always kept; what the runs found is kept
# as far as it covers more, named by its SHA-1.
# The campaign changes fuzz/corpus/ in the work tree; `git status` shows what
# it found, to be reviewed and committed. Beside other work, run it with
# `nice -n 10`.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/common.sh

seconds=${1:?usage: fuzz/campaign.sh SECONDS [TARGET...]}
shift
targets=("$@")
((${#targets[@]})) || targets=("${fuzz_targets[@]}")
for target in "${targets[@]}"; do fuzz_known_target "$target"; done
jobs=${FUZZ_JOBS:-1}

fuzz_build_targets
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
"$fuzz_build"/fuzz/fuzz_make_seeds "$temp/seeds"
mkdir -p "$fuzz_findings"

# The kept corpus of the target: its files, bytes and what it covers
# (libFuzzer's edges and features, the corpus run once).
corpus_figures() {
  local target=$1 files=("$fuzz_corpus/$1"/*) options coverage
  [[ -e ${files[0]} ]] || { echo "0 files"; return; }
  mapfile -t options < <(fuzz_run_options "$target")
  coverage=$("$fuzz_build/fuzz/$target" "${options[@]}" -runs=0 "$fuzz_corpus/$target" 2>&1 |
             grep -m 1 -oE 'INITED cov: [0-9]+ ft: [0-9]+' | cut -d' ' -f2- || true)
  echo "${#files[@]} files, $(cat "${files[@]}" | wc -c) bytes, ${coverage:-cov: ?}"
}

# The inputs the run's log counts.
run_figures() {
  local runs
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$1" | grep -oE '[0-9]+$' || true)
  # -fork prints no final statistics: its last status line counts the runs.
  [[ -n $runs ]] || runs=$(grep -oE '^#[0-9]+: cov:' "$1" | tail -n 1 | grep -oE '[0-9]+' || true)
  echo "${runs:-?} inputs in $seconds s"
}

# Fuzzes the target for the campaign's time into the folder $2; false on a finding.
fuzz_target() {
  local target=$1 found=$2 log=$3
  local options
  mapfile -t options < <(fuzz_run_options "$target")
  if ((jobs > 1)); then
    # In fork mode libFuzzer goes on past timeouts and running out of
    # memory unless told not to; a campaign stops on those too.
    options+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  fi
  "$fuzz_build/fuzz/$target" -max_total_time="$seconds" "${options[@]}" \
    "$found" "$fuzz_corpus/$target" "$temp/seeds/$target" >"$log" 2>&1
}

# Merges what the run found into the kept corpus, minimized, and puts the
# result in place of the kept corpus.
merge_target() {
  local target=$1 found=$2 file name
  local kept=$fuzz_corpus/$target merged=$temp/merged-$target
  mkdir -p "$merged" "$kept"
  # The folder merged into keeps every file it holds: the regressions and the
  # seeds. A seed that the corpus holds stays as it is there: an Ogg file
  # differs at each writing (its stream's serial number is random). To take
  # a changed seed, remove its kept file.
  for file in "$kept"/regression-*; do [[ -e $file ]] && cp "$file" "$merged/"; done
  for file in "$temp/seeds/$target"/*; do
    name=seed-$(basename "$file")
    if [[ -e $kept/$name ]]; then cp "$kept/$name" "$merged/"; else cp "$file" "$merged/$name"; fi
  done
  "$fuzz_build/fuzz/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$fuzz_findings/$target-" \
    "$merged" "$kept" "$found" >"$temp/merge-$target.log" 2>&1 ||
    { tail -n 30 "$temp/merge-$target.log"; echo "merging the corpus of $target failed" >&2; return 1; }
  rm -rf "$kept"
  mv "$merged" "$kept"
}

status=0
for target in "${targets[@]}"; do
  found=$temp/found-$target
  log=$temp/$target.log
  mkdir -p "$found"
  before=$(corpus_figures "$target")
  : >"$temp/marker"
  figures="not fuzzed"
  if ((seconds > 0)); then
    if ! fuzz_target "$target" "$found" "$log"; then status=1; fi
    figures=$(run_figures "$log")
  fi
  merge_target "$target" "$found"
  echo "$target: $figures; corpus $before -> $(corpus_figures "$target")"
  if ((status)); then
    tail -n 40 "$log"
    cp "$log" "$fuzz_findings/$target-$(date +%Y%m%d-%H%M%S).log"
    echo "$target found a fault; its log is in $fuzz_findings/. To reproduce:"
    find "$fuzz_findings" -maxdepth 1 -name "$target-*" -newer "$temp/marker" ! -name '*.log' ! -name '*.reproduce' |
      while read -r file; do echo "bash fuzz/run.sh $target replay $file" | tee "$file.reproduce"; done
    exit 1
  fi
done
