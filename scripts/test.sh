#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the full build's tests (core, audio against a private PulseAudio server, window offscreen)
#   2. the core's and soundmul's tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (the build-asan preset), each test program
#      run whole
#   3. the fuzz targets (clang, the build-fuzz preset), two at a time: every
#      input of the kept corpus (fuzz/corpus) once, then each target for 12
#      seconds from it; what those runs find goes to a temporary folder, never
#      into the kept corpus
#   4. the Debian package, made by cpack from build/, installed and tried on
#      a fresh Debian bookworm (scripts/check-package.sh, about 2 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Both builds treat a compiler warning as an error.
bash scripts/build.sh -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

cmake --preset build-asan -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset build-asan --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
status=0
passed=0
failed=0

# Runs a ctest command and adds its counts to the totals; a run that ends
# without ctest's summary counts as one failure.
run_ctest() {
  local log summary
  log=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$log"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
  set -e
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    failed=$((failed + 1))
    status=1
  fi
  rm -f "$log"
}

# Tests run side by side on every core; the ones that share the audio
# server hold a CTest resource lock.
run_ctest bash scripts/with-pulseaudio.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"

# The fuzz targets are built once, then run two at a time, one on each
# core: each target replays its kept corpus, then fuzzes for 12 s.
fuzz_logs=$(mktemp -d)
read -ra fuzz_targets < <(source fuzz/common.sh && echo "${fuzz_targets[@]}")
if bash fuzz/run.sh build >"$fuzz_logs/build" 2>&1; then
  for target in "${fuzz_targets[@]}"; do
    while (($(jobs -rp | wc -l) >= 2)); do wait -n || true; done
    {
      FUZZ_BUILT=1 bash fuzz/run.sh "$target" replay && FUZZ_BUILT=1 bash fuzz/run.sh "$target" 12
      echo $? >"$fuzz_logs/$target.status"
    } >"$fuzz_logs/$target" 2>&1 &
  done
  wait
else
  cat "$fuzz_logs/build"
fi
for target in "${fuzz_targets[@]}"; do
  if [[ $(cat "$fuzz_logs/$target.status" 2>/dev/null) != 0 ]]; then
    tail -n 60 "$fuzz_logs/$target" 2>/dev/null || true
    echo "fuzzing $target failed"
    status=1
    failed=$((failed + 1))
  else
    echo "fuzzing $target: $(grep -E '^Done [0-9]+ runs' "$fuzz_logs/$target" | tail -n 1)"
    passed=$((passed + 1))
  fi
done
rm -rf "$fuzz_logs"

# The chroot needs root: through sudo for an ordinary user.
as_root=()
((EUID == 0)) || as_root=(sudo)
rm -rf build/deb
if cpack -G DEB --config build/CPackConfig.cmake -B build/deb >/dev/null &&
   "${as_root[@]}" bash scripts/check-package.sh build/deb/pelorvane-sound-editor_*.deb; then
  passed=$((passed + 1))
else
  echo "check-package failed"
  status=1
  failed=$((failed + 1))
fi
echo "tests: $passed passed, $failed failed"
exit $status
