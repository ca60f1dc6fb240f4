#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs one of them.
#   fuzz/run.sh TARGET SECONDS   fuzz TARGET for SECONDS, from its seeds, the
#                                kept regression inputs and the corpus found
#                                so far (fuzz/corpus-work/TARGET)
#   fuzz/run.sh TARGET replay    run every seed and regression input once
#   fuzz/run.sh build            only build and write the seeds
# TARGET is fuzz_archive, fuzz_import, fuzz_name, fuzz_record,
# fuzz_command_line or fuzz_convert. Findings are written to
# fuzz/corpus-work/findings/. Further arguments go to libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
if [[ ! -f $build/build.ninja ]]; then
  cmake --preset build-fuzz >/dev/null
fi
# Quiet unless the build fails: then its output says why.
if ! build_log=$(cmake --build --preset build-fuzz --parallel 2 --target fuzz_archive fuzz_import fuzz_name \
                 fuzz_record fuzz_command_line fuzz_convert fuzz_make_seeds 2>&1); then
  echo "$build_log" >&2
  exit 1
fi
seeds=$build/fuzz-seeds
rm -rf "$seeds"
$build/fuzz/fuzz_make_seeds "$seeds"

target=${1:?usage: fuzz/run.sh TARGET SECONDS|replay}
[[ $target == build ]] && exit 0
mode=${2:?usage: fuzz/run.sh TARGET SECONDS|replay}
shift 2
binary=$build/fuzz/$target
inputs=("$seeds/$target")
# Leaks of the audio libraries themselves are not findings.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan-suppressions.txt:print_suppressions=0}
[[ -d fuzz/regressions/$target ]] && inputs+=("fuzz/regressions/$target")

if [[ $mode == replay ]]; then
  files=()
  for dir in "${inputs[@]}"; do files+=("$dir"/*); done
  exec "$binary" "$@" "${files[@]}"
fi

corpus=${FUZZ_CORPUS:-fuzz/corpus-work/$target}
mkdir -p "$corpus" fuzz/corpus-work/findings
# A smaller quarantine keeps freed memory in use and the runs fast.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
exec "$binary" -max_total_time="$mode" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=fuzz/corpus-work/findings/"$target"- "$@" "$corpus" "${inputs[@]}"
