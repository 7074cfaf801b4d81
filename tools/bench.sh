#!/bin/bash
# Runs every benchmark of a build (bench/bench_*), each printing its figures as text and one JSON
# line; the JSON lines are collected in bench-results.jsonl in the current directory. At the end each
# figure that has a goal is printed beside it: the minimum, median and maximum over the runs, and
# whether the median meets the goal. A figure "x" has its goal in "x_goal" (at most) or "x_goal_min"
# (at least).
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
echo "== goals (minimum / median / maximum of $runs run(s); the median is judged)"
awk '
    {
        if (!match($0, /"bench":"[^"]*"/)) next
        bench = substr($0, RSTART + 9, RLENGTH - 10)
        rest = $0
        while (match(rest, /"[A-Za-z0-9_]+":(-?[0-9.eE+-]+|null)/)) {
            pair = substr(rest, RSTART + 1, RLENGTH - 1)
            rest = substr(rest, RSTART + RLENGTH)
            split(pair, kv, /":/)
            key = bench SUBSEP kv[1]
            if (!(key in count)) { order[++keys] = key; count[key] = 0 }
            if (kv[2] == "null") missing[key]++
            else values[key, ++count[key]] = kv[2] + 0
        }
    }
    function median_of(key, lo, hi,   n, i, j, t, v) {
        n = count[key]
        for (i = 1; i <= n; ++i) v[i] = values[key, i]
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        lows = v[1]; highs = v[n]
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END {
        for (k = 1; k <= keys; ++k) {
            key = order[k]
            split(key, parts, SUBSEP)
            if (parts[2] ~ /_goal(_min)?$/) continue
            atLeast = (key "_goal_min") in count
            goalKey = atLeast ? key "_goal_min" : key "_goal"
            if (!(goalKey in count)) continue
            goal = values[goalKey, 1] + 0
            if (count[key] == 0) {
                printf "%-14s %-28s %34s goal %s %-8g NOT met (no figure)\n", parts[1], parts[2], "-",
                       atLeast ? ">=" : "<=", goal
                continue
            }
            m = median_of(key)
            met = (atLeast ? m >= goal : m <= goal) ? "met" : "NOT met"
            if (key in missing) met = met " (no figure in " missing[key] " run(s))"
            printf "%-14s %-28s %10.4g / %-10.4g / %-10.4g goal %s %-8g %s\n", parts[1], parts[2], lows, m, highs,
                   atLeast ? ">=" : "<=", goal, met
        }
    }' "$results"
echo "figures: $results"
exit $status
