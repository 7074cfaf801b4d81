#!/bin/bash
# Runs every benchmark of a build (bench/bench_*), each printing its figures as text and one JSON
# line; the JSON lines are collected in bench-results.jsonl in the current directory.
#   bash tools/bench.sh [--quick] [--runs N] [build folder, "build" by default]
# --quick runs each briefly, only to show it works (no figure means anything then).
set -euo pipefail

quick=0
runs=1
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --runs) runs="$2"; shift ;;
        *) build="$1" ;;
    esac
    shift
done

bench_dir="$(cd "$build/bench" 2>/dev/null && pwd)" || {
    echo "no benchmarks in $build/bench (configure with Google Benchmark present)" >&2
    exit 1
}
sources="$(cd "$(dirname "$0")/../bench" && pwd)"
results="$PWD/bench-results.jsonl"
: > "$results"
status=0
for run in $(seq 1 "$runs"); do
    for bench in "$bench_dir"/bench_*; do
        # Only the benchmarks the sources still hold (a build folder keeps renamed ones).
        [ -x "$bench" ] && [ -f "$sources/$(basename "$bench" | sed 's/^bench_//').cpp" ] || continue
        echo "== $(basename "$bench") (run $run of $runs)"
        # Each benchmark works in a temporary copy of the build's data.
        if ! (cd "$bench_dir" && QZ_HEADLESS=1 QZ_BENCH_QUICK=$quick QZ_BENCH_JSON="$results" \
                "$bench" --benchmark_counters_tabular=true); then
            echo "$(basename "$bench") failed" >&2
            status=1
        fi
    done
done
echo "figures: $results"
exit $status
