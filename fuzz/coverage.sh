#!/usr/bin/env bash
# What the kept corpus reaches: builds the fuzz targets with clang's
# source-based coverage into build-coverage/ (the build-coverage preset, no
# sanitizer), runs every input of fuzz/corpus/TARGET once through its target,
# and writes into OUT (build-coverage/report when not given):
#   report.txt      llvm-cov report: regions, functions and lines per file of src/ and tools/
#   functions.txt   the same for each function, to find what no input reaches
#   html/index.html llvm-cov show: each source file with its counts
#   fuzz/coverage.sh [OUT]
# Only the files the targets link appear (the core and soundmul's library,
# not the window). The test command does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/common.sh

# The llvm tools of the clang that builds the targets (Debian package llvm-N).
version=$(clang++ --version | grep -oE 'version [0-9]+' | grep -oE '[0-9]+')
profdata=llvm-profdata-$version
cov=llvm-cov-$version
for tool in "$profdata" "$cov"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: install the Debian package llvm-$version (bash scripts/install-deps.sh)" >&2
    exit 1
  fi
done

out=$(realpath -m "${1:-build-coverage/report}")
build="build-coverage"
[[ -f $build/build.ninja ]] || cmake --preset build-coverage >/dev/null
if ! log=$(cmake --build --preset build-coverage --parallel 2 --target "${fuzz_targets[@]}" 2>&1); then
  echo "$log" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/profiles"
objects=()
for target in "${fuzz_targets[@]}"; do
  LLVM_PROFILE_FILE="$out/profiles/$target.profraw" "$build/fuzz/$target" "$fuzz_corpus/$target"/* \
    >"$out/profiles/$target.log" 2>&1 || { tail -n 30 "$out/profiles/$target.log"; exit 1; }
  objects+=(-object "$build/fuzz/$target")
done
"$profdata" merge -sparse "$out"/profiles/*.profraw -o "$out/corpus.profdata"

# The first object is llvm-cov's binary argument, the others follow -object.
arguments=("${objects[@]:1}" -instr-profile="$out/corpus.profdata")
sources=("$PWD/src" "$PWD/tools")
# Each target has its own LLVMFuzzerTestOneInput, which llvm-cov warns of as
# one function with mismatched data; the targets' own files are not reported.
llvm_cov() { "$cov" "$@" 2> >(grep -v 'functions have mismatched data' >&2); }
llvm_cov report "${arguments[@]}" "${sources[@]}" >"$out/report.txt"
llvm_cov report -show-functions -Xdemangler=c++filt "${arguments[@]}" "${sources[@]}" >"$out/functions.txt"
llvm_cov show -format=html -Xdemangler=c++filt -show-line-counts-or-regions -output-dir="$out/html" "${arguments[@]}" "${sources[@]}"
# The source files that no target links: nothing of theirs is reached.
unlinked=$(find src tools -name '*.cpp' | sort | while read -r file; do
  grep -q "^$file " "$out/report.txt" || echo "  $file"
done)
printf '\nNot linked into any fuzz target:\n%s\n' "$unlinked" >>"$out/report.txt"
cat "$out/report.txt"
echo "coverage of the kept corpus: $out/report.txt, $out/functions.txt, $out/html/index.html"
