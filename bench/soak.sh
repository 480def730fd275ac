#!/usr/bin/env bash
# The long seeded fault soak: fresh seeds for a budget of minutes, each a whole download job of
# realistic size (0.5 to 200 MB) with faults at random moments, resumed until it ends and checked
# after every run. Prints every seed as it starts, a breach with its seed, faults and log, and
# at the end a summary (jobs, faults by kind, breaches by rule with their seeds) for
# bench/RESULTS.md.
#
#   bench/soak.sh [--minutes M] [--lanes N] [--summary FILE] [--exclude KIND,...]
#
# --minutes: the budget of each lane (60); --lanes: soaks side by side, each with seeds of its own
# (1); --summary: where the summaries go (build-bench/soak-summary.md). A breach is reported, not
# fatal: the script ends 1 when any lane found one. Replay a seed with
#   build-bench/tests/soak/zelvane_soak --long --driver build-bench/bench/zelvane_bench_driver \
#       --seed N --logs
# The disk-full fault mounts a small tmpfs and so needs root; without it the kind is left out
# with a note.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/setup.sh
source "$ROOT/scripts/setup.sh"

MINUTES=60
LANES=1
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
SUMMARY=$BUILD/soak-summary.md
EXCLUDE=()
while [ $# -gt 0 ]; do
    case $1 in
    --minutes) MINUTES=$2; shift 2 ;;
    --lanes) LANES=$2; shift 2 ;;
    --summary) SUMMARY=$2; shift 2 ;;
    --exclude) EXCLUDE=(--exclude "$2"); shift 2 ;;
    *) echo "usage: bench/soak.sh [--minutes M] [--lanes N] [--summary FILE] [--exclude KINDS]" >&2
       exit 2 ;;
    esac
done

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zelvane_soak zelvane_bench_driver >/dev/null

LOGS=$(dirname "$SUMMARY")/soak-logs
mkdir -p "$LOGS"
PIDS=()
for lane in $(seq 1 "$LANES"); do
    "$BUILD/tests/soak/zelvane_soak" --long --driver "$BUILD/bench/zelvane_bench_driver" \
        --minutes "$MINUTES" "${EXCLUDE[@]}" --summary "$LOGS/lane-$lane.md" \
        >"$LOGS/lane-$lane.log" 2>&1 &
    PIDS+=($!)
done
STATUS=0
for pid in "${PIDS[@]}"; do
    wait "$pid" || STATUS=1
done

# The lanes' tables added up: jobs, faults by kind, breaches by rule (jobs and seeds).
combined() {
    awk -F'|' '
        /^Soak: / { split($0, w, " "); jobs += w[2]; runs += substr(w[4], 2)
                    done += w[10]; breached += w[12] }
        /^\| fault kind/ { table = "fault"; next }
        /^\| breached rule/ { table = "rule"; next }
        /^\|---/ || !/^\|/ { next }
        table == "fault" { k = $2; gsub(/ /, "", k); if (!(k in faults)) order[++n] = k
                           faults[k] += $3 }
        table == "rule" { r = $2; gsub(/ /, "", r); if (r == "none") next
                          rules[r] += $3; seeds[r] = seeds[r] $4 }
        END {
            printf "All lanes: %d jobs (%d driver runs), %d complete, %d with a breach.\n\n", \
                jobs, runs, done, breached
            print "| fault kind | injected |"; print "|---|---|"
            for (i = 1; i <= n; ++i) printf "| %s | %d |\n", order[i], faults[order[i]]
            print ""; print "| breached rule | jobs | seeds |"; print "|---|---|---|"
            if (length(rules) == 0) print "| none | 0 | |"
            for (r in rules) { s = seeds[r]; gsub(/  +/, " ", s); printf "| %s | %d |%s|\n", r, rules[r], s }
        }' "$@"
}

{
    echo "Long soak: $LANES lane(s) of $MINUTES minutes, $(date -u +%Y-%m-%d)."
    echo
    combined "$LOGS"/lane-*.md
    for lane in $(seq 1 "$LANES"); do
        echo
        echo "Lane $lane ($(grep -m1 '^fresh seeds from' "$LOGS/lane-$lane.log" || echo 'no seeds')):"
        echo
        cat "$LOGS/lane-$lane.md"
    done
} >"$SUMMARY"
cat "$SUMMARY"
grep -h '^BREACH' "$LOGS"/lane-*.log | sort -u >"$LOGS/breaches.txt" || true
echo "Breaches: $(wc -l <"$LOGS/breaches.txt") lines in $LOGS/breaches.txt; logs in $LOGS"
exit "$STATUS"
