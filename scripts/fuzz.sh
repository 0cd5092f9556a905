#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer (in build-fuzz/) and runs them one
# after the other.
#
#   scripts/fuzz.sh [RUNS]   every target for RUNS inputs (default 1000000)
#   scripts/fuzz.sh --quick  every target for 3 seconds (what scripts/test.sh runs); without
#                            clang and libFuzzer it says so and succeeds
#
# Seeds come from fuzz/corpus/<target>/ and are never written to; what the fuzzer learns
# goes to build-fuzz/corpus/<target>/, findings to build-fuzz/artifacts/ and each run's
# output to build-fuzz/logs/<target>.log. Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=1000000
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *[!0-9]*) echo "usage: $0 [RUNS | --quick]" >&2; exit 2 ;;
  *) runs=$1 ;;
esac

compiler=${GSM_FUZZ_CXX:-clang++}
build="$root/build-fuzz"

# libFuzzer comes with clang's runtime package (Debian: libclang-rt-14-dev); a clang
# without it cannot link -fsanitize=fuzzer.
fuzzer_usable() {
  command -v "$compiler" >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
  "$compiler" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  local ok=$?
  rm -rf "$probe"
  return $ok
}

if ! fuzzer_usable; then
  echo "fuzz: $compiler with libFuzzer is not available (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  [ $quick -eq 1 ] && { echo "fuzz: skipped"; exit 0; }
  exit 1
fi

flags=(-DCMAKE_CXX_COMPILER="$compiler" -DGSM_FUZZ=ON -DGSM_BUILD_TESTS=OFF -DGSM_BUILD_BENCH=OFF -DGSM_BUILD_GUI=OFF)
command -v ccache >/dev/null 2>&1 && flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null

mkdir -p "$build/artifacts" "$build/logs" "$build/work"
if [ $quick -eq 1 ]; then
  limit=(-max_total_time=3)
  what="3 s"
else
  limit=(-runs="$runs")
  what="$runs inputs"
fi

failed=0
printf '%-22s %-16s %10s  %s\n' target run seconds result
while read -r target; do
  [ -n "$target" ] || continue
  corpus=("$build/corpus/$target")
  mkdir -p "${corpus[0]}"
  [ -d "fuzz/corpus/$target" ] && corpus+=("$root/fuzz/corpus/$target")
  log="$build/logs/$target.log"
  start=$(date +%s%N)
  # From a folder of its own, so that nothing a target might write lands in the checkout.
  set +e
  (cd "$build/work" && "$build/fuzz/$target" "${limit[@]}" -max_len=2048 -timeout=25 -print_final_stats=1 \
     -artifact_prefix="$build/artifacts/$target-" "${corpus[@]}") >"$log" 2>&1
  status=$?
  set -e
  seconds=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
  if [ $status -eq 0 ]; then
    result="ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') inputs)"
  else
    failed=1
    artefact=$(grep -o "Test unit written to .*" "$log" | tail -1 | sed 's/Test unit written to //')
    result="FOUND (exit $status): ${artefact:-no artefact}, log $log"
  fi
  printf '%-22s %-16s %10s  %s\n' "$target" "$what" "$seconds" "$result"
  if [ $status -ne 0 ]; then
    grep -E -A6 "property broken|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer)|runtime error:" "$log" | head -20 | sed 's/^/    /'
  fi
done <"$build/fuzz/fuzz_targets.txt"
exit $failed
