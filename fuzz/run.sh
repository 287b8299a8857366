#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs the picture and
# bmp targets for SECONDS (default 60) and each other target for half of that (webp, heic,
# avif: the same picture path for one format's files, whose decoding is mostly in the
# libraries; orientation, natural_compare, utf8: a few hundred edges, saturated within
# seconds), from a corpus that grows across runs (build-fuzz/corpus/<target>, seeded from
# the generated pictures and Go's image test data). A crash, a hang (> 10 s for one input),
# an allocation above 1 GiB or more than 2 GiB resident is a finding: the run stops, the
# input is left in build-fuzz/findings/<target>/ and the script exits 1.
#   ./fuzz/run.sh [SECONDS] [TARGET...]
#     targets: picture bmp webp heic avif orientation natural_compare utf8
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(picture bmp webp heic avif orientation natural_compare utf8)
dir=build-fuzz

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_SANITIZE=address \
  -DVEXO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j 2 --target fuzz_seedgen $(printf 'fuzz_%s ' "${targets[@]}")

seeds=$dir/seeds
rm -rf "$seeds"
"$dir/fuzz/fuzz_seedgen" "$seeds" /usr/share/go-1.19/src/image >/dev/null

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus=$dir/corpus/$t findings=$dir/findings/$t
  mkdir -p "$corpus" "$findings"
  max_len=4096 time=$(( (seconds + 1) / 2 ))
  [ "$t" = picture ] && max_len=131072 time=$seconds
  [ "$t" = bmp ] && max_len=65536 time=$seconds
  case $t in webp | heic | avif) max_len=16384 ;; esac
  echo "=== fuzz $t: $time s ==="
  log=$dir/fuzz-$t.log
  if "$dir/fuzz/fuzz_$t" "$corpus" "$seeds/$t" fuzz/regressions/$t \
      -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -max_len=$max_len -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE' "$log" || true
  else
    status=1
    tail -n 60 "$log"
    echo "FINDING in $t: see $log and $findings/"
  fi
done
exit $status
