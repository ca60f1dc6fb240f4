# shellcheck shell=bash disable=SC2034  # the variables are the sourcing scripts'
# What the fuzz scripts share (sourced by run.sh, campaign.sh, coverage.sh
# and scripts/test.sh): the targets, where their corpus and findings are, the
# build, and the options every run of a target takes.

# The fuzz targets (fuzz/CMakeLists.txt builds them).
fuzz_targets=(fuzz_archive fuzz_slot fuzz_import fuzz_name fuzz_record fuzz_command_line fuzz_convert)
# The kept corpus of each target, fuzz/corpus/TARGET: the seeds (seed-NAME),
# the inputs of faults once found (regression-NAME, kept whatever they
# cover) and what campaigns found (named by their SHA-1). Only campaign.sh
# writes it.
fuzz_corpus=fuzz/corpus
# Where runs write what they find (not kept in the repository).
fuzz_findings=fuzz/findings
fuzz_build=build-fuzz

# Leaks of the audio libraries themselves are not findings.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan-suppressions.txt:print_suppressions=0}
# A smaller quarantine keeps freed memory in use and the runs fast.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

fuzz_known_target() {
  local target
  for target in "${fuzz_targets[@]}"; do [[ $target == "$1" ]] && return 0; done
  echo "unknown fuzz target: $1 (one of ${fuzz_targets[*]})" >&2
  return 1
}

# Builds the targets and the seed writer with clang into build-fuzz/, quiet
# unless the build fails: then its output says why.
fuzz_build_targets() {
  [[ -f $fuzz_build/build.ninja ]] || cmake --preset build-fuzz >/dev/null
  local log
  if ! log=$(cmake --build --preset build-fuzz --parallel 2 --target "${fuzz_targets[@]}" fuzz_make_seeds 2>&1); then
    echo "$log" >&2
    return 1
  fi
}

# The libFuzzer options of every run of the target that fuzzes (not of a
# replay, which keeps every check). libvorbis leaks its decoder on a damaged
# Ogg file (suppressed, lsan-suppressions.txt), and libFuzzer answers each
# input that leaks with a scan of the whole heap: that cost the conversion
# target two thirds of its time. It checks leaks once, when the run ends,
# instead: a leak of ours still fails the run, with its stack, and replaying
# the run's inputs one by one names the input.
fuzz_run_options() {
  local options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz_findings/$1-")
  [[ $1 == fuzz_convert ]] && options+=(-detect_leaks=0)
  printf '%s\n' "${options[@]}"
}
