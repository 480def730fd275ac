# shellcheck shell=bash
# The result table of bench/run: medians of the samples, ratios and bounds, the rows of the
# groups that ran. Sourced by bench/run, which sets the sizes, rates and $SAMPLES.

median() {
    awk -v w="$1" -v m="$2" '$1 == w && $2 == m { print $3 }' "$SAMPLES" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() {
    awk -v w="$1" -v m="$2" '$1 == w && $2 == m { print $3 }' "$SAMPLES" | sort -g | tail -1
}
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
verdict() { awk "BEGIN { print ($1) ? \"met\" : \"MISSED\" }"; }
mb() { calc "$1 / 1e6" "${2:-1}"; }

# The scheduler tick hands out one part every 500 ms. A slot whose part is in takes its next one
# at the first tick after that, so with one line a part holds its slot for its line time rounded
# up to whole ticks: 5 MB at 4 MB/s is 1.25 s on the line, then idle until the tick at 1.5 s.
tick_bound_one_line() {
    local bytes=$1 part_bytes=$2 rate=$3
    awk -v b="$bytes" -v p="$part_bytes" -v r="$rate" 'BEGIN {
        parts = int((b + p - 1) / p); ticks = (p / r) / 0.5
        if (ticks > int(ticks)) ticks = int(ticks) + 1
        printf "%.1f %d %.2f %.1f", parts * ticks * 0.5, parts, ticks * 0.5, b / r }'
}
# Two lines: at most one part per tick, so at most 2 × part size per second in total, and never
# more than both lines carry.
tick_bound_two_lines() {
    local bytes=$1 part_bytes=$2 rate=$3
    calc "$bytes / (($part_bytes * 2 < 2 * $rate) ? $part_bytes * 2 : 2 * $rate)" 1
}

# The tick model with one round trip per part, for two slots over two lines: ticks every 0.5 s
# from 0.5 s on hand out at most one part each, to slot 1 when both slots are free; a part holds
# its slot for its line's round trip (the request's way up, the first byte's way down) and its
# bytes at its line's rate, and the slot takes its next part at the first tick after that. Prints
# the transfer phase (first part handed out to last part in) with the round trips and, for
# comparison, without them, then each slot's turnover with the round trips (a whole part's time
# on its line, rounded up to whole ticks): tick_rtt_model <bytes> <part bytes> <rate 1>
# <rtt ms 1> <rate 2> <rtt ms 2>.
tick_rtt_model() {
    awk -v b="$1" -v p="$2" -v r1="$3" -v d1="$4" -v r2="$5" -v d2="$6" '
    function transfer(rtt1, rtt2,   parts, n, t, free1, free2, size) {
        parts = int((b + p - 1) / p); free1 = 0; free2 = 0; t = 0.5
        for (n = 1; n <= parts; t += 0.5) {
            size = (n < parts) ? p : b - (parts - 1) * p
            if (free1 <= t) { free1 = t + rtt1 + size / r1; n++ }
            else if (free2 <= t) { free2 = t + rtt2 + size / r2; n++ }
        }
        return ((free1 > free2) ? free1 : free2) - 0.5
    }
    function turnover(rtt, r,   ticks) {
        ticks = (rtt + p / r) / 0.5
        return (ticks > int(ticks) ? int(ticks) + 1 : ticks) * 0.5
    }
    BEGIN {
        printf "%.1f %.1f %.2f %.2f", transfer(d1 / 1000, d2 / 1000), transfer(0, 0),
            turnover(d1 / 1000, r1), turnover(d2 / 1000, r2)
    }'
}

table_two() {
    local z c a best ideal limit speedup line_a
    z=$(median two_zelvane wall); c=$(median two_curl wall); a=$(median two_aria2c wall)
    best=$(calc "($c < $a) ? $c : $a" 3)
    ideal=$(calc "$TWO_LINES_BYTES / (2 * $LINE_RATE)" 3)
    limit=$(calc "1.15 * $ideal + 1" 3)
    speedup=$(calc "$best / $z")
    line_a=$(calc "$TWO_LINES_BYTES / $a / 1e6")
    echo "| two lines ($LINES), $(mb "$TWO_LINES_BYTES" 0) MB, 2 × $(mb "$LINE_RATE") MB/s | $z s | curl $c s, aria2c -x2 -s2 $a s | $speedup × faster than the best peer | ≥ 1.8 × | $(verdict "$speedup >= 1.8") |"
    echo "| two lines against the ideal | $z s | ideal $ideal s | $(calc "$z / $ideal") × ideal | ≤ $limit s (1.15 × ideal + 1 s) | $(verdict "$z <= $limit") |"
    local w wt model
    w=$(median two_window wall); wt=$(median two_window transfer_wall)
    read -r model _ <<<"$(tick_rtt_model "$TWO_LINES_BYTES" 5000000 "$LINE_RATE" 0 "$LINE_RATE" 0)"
    echo "| two lines, lines in a window, against the tick's model | $w s (transfer $wt s) | | $(calc "$wt / $model") × model | model: transfer $model s (5 MB parts, a part every tick a slot is free) | $(verdict "$wt <= 1.02 * $model") |"
    echo "| event loop's longest stand-still, $(mb "$TWO_LINES_BYTES" 0) MB in 5 MB parts | $(median two_zelvane gap_ms) ms | | | (for comparison) | |"
    echo "| line cap check: aria2c over 2 connections through line A | | $line_a MB/s | | ≤ $(mb "$LINE_RATE") MB/s in total | $(verdict "$line_a <= $LINE_RATE / 1e6 * 1.05") |"
}

table_dead() {
    local z c bound parts per_part line_time
    z=$(median dead_zelvane wall); c=$(median dead_curl wall)
    read -r bound parts per_part line_time \
        <<<"$(tick_bound_one_line "$TWO_LINES_BYTES" "$((DEAD_PART_MB * 1000000))" "$LINE_RATE")"
    echo "| one path dead: slot 1's proxy refuses, slot 2 over one $(mb "$LINE_RATE") MB/s line, $(mb "$TWO_LINES_BYTES" 0) MB, part size $DEAD_PART_MB | $z s | curl over the same line $c s | $(calc "$z / $c") × curl's time | tick bound $bound s ($parts parts × $per_part s; the line alone $line_time s) | $(calc "$z / $bound") × bound |"
}

table_fast() {
    local c a best size z bound
    c=$(median fast_curl wall); a=$(median fast_aria2c wall)
    best=$(calc "($c < $a) ? $c : $a" 3)
    for size in 5 20; do
        z=$(median "fast_zelvane$size" wall)
        bound=$(tick_bound_two_lines "$TWO_LINES_BYTES" "$((size * 1000000))" "$FAST_LINE_RATE")
        echo "| fast lines, $(mb "$TWO_LINES_BYTES" 0) MB, 2 × $(mb "$FAST_LINE_RATE") MB/s, part size $size | $z s | one line: curl $c s, aria2c -x2 -s2 $a s | $(calc "$best / $z") × the best peer's speed | tick bound $bound s ($(mb "$TWO_LINES_BYTES" 0) MB / min(2 × $size, $(mb "$((2 * FAST_LINE_RATE))")) MB/s) | $(calc "$z / $bound") × bound |"
    done
}

table_raw() {
    local rw_z rc_z rw_c rc_c rw_s rc_n rw_n rc_h gb
    rw_z=$(median raw_zelvane transfer_wall); rc_z=$(median raw_zelvane transfer_cpu)
    rw_c=$(median raw_curl wall); rc_c=$(median raw_curl cpu)
    rw_s=$(median raw_curl_sync wall)
    rc_n=$(median raw_zelvane_noprogress transfer_cpu)
    rw_n=$(median raw_zelvane_noprogress transfer_wall)
    rc_h=$(median raw_zelvane_headless transfer_cpu)
    gb=$(calc "$RAW_BYTES / 1e9" 3)
    echo "| raw transfer, 1 GB, one part | $(calc "$RAW_BYTES / $rw_z / 1e6" 0) MB/s | curl $(calc "$RAW_BYTES / $rw_c / 1e6" 0) MB/s | $(calc "$rw_c / $rw_z") × curl's throughput | ≥ 0.9 × | $(verdict "$rw_c / $rw_z >= 0.9") |"
    echo "| raw transfer against curl + fsync of the file (Zelvane flushes each part) | $(calc "$RAW_BYTES / $rw_z / 1e6" 0) MB/s | curl + sync $(calc "$RAW_BYTES / $rw_s / 1e6" 0) MB/s | $(calc "$rw_s / $rw_z") × the throughput of curl + sync | (for comparison) | |"
    echo "| raw transfer, progress text off | $(calc "$RAW_BYTES / $rw_n / 1e6" 0) MB/s, $(calc "$rc_n / $gb" 3) s CPU per GB | curl as above | $(calc "$rw_c / $rw_n") × throughput, $(calc "$rc_n / $rc_c") × CPU | (for comparison) | |"
    echo "| raw transfer, CPU per GB | $(calc "$rc_z / $gb" 3) s | curl $(calc "$rc_c / $gb" 3) s | $(calc "$rc_z / $rc_c") × curl's | ≤ 1.5 × | $(verdict "$rc_z / $rc_c <= 1.5") |"
    echo "| progress text CPU, on against off, lines in a window (1 GB transfer, $(median raw_zelvane texts) texts) | $rc_z s | off $rc_n s | $(calc "$rc_z / $rc_n" 3) × | ≤ 1.05 × | $(verdict "$rc_z / $rc_n <= 1.05") |"
    echo "| the same without a window, every text taken as shown at once ($(median raw_zelvane_headless texts) texts) | $rc_h s | off $rc_n s | $(calc "$rc_h / $rc_n" 3) × | (for comparison) | |"
    echo "| event loop's longest stand-still, 1 GB download in one part | $(median raw_zelvane gap_ms) ms | | | (for comparison) | |"
    echo "| the same, during transfer / join (size probe left out; worst round) | $(maximum raw_zelvane gap_transfer_ms) ms / $(maximum raw_zelvane gap_join_ms) ms | | | ≤ 100 ms | $(verdict "$(maximum raw_zelvane gap_transfer_ms) <= 100 && $(maximum raw_zelvane gap_join_ms) <= 100") |"
}

# The part size of the join rows in bytes, the part count and the most room allowed: the file
# and two parts (a few kilobytes more for the job's own files).
join_parts_of() { echo $(( ($1 + JOIN_PART_MB - 1) / JOIN_PART_MB )); }
room_limit() { echo $(( $1 * 1000000 + 2 * JOIN_PART_MB * 1000000 + 1000000 )); }

table_join() {
    local mb z b w cs cps cpr bytes parts rz rw
    for mb in "${JOIN_SIZES_MB[@]}"; do
        z=$(median "join${mb}_zelvane" wall); b=$(median "join${mb}_buffer" wall)
        w=$(median "join${mb}_whole" wall)
        cs=$(median "join${mb}_cat_sync" wall); cps=$(median "join${mb}_cp_sync" wall)
        cpr=$(median "join${mb}_cp_sync_rm" wall)
        bytes=$((mb * 1000000)); parts=$(join_parts_of "$mb")
        rz=$(median "join${mb}_zelvane" room_bytes); rw=$(median "join${mb}_whole" room_bytes)
        echo "| join in place, $mb MB in $parts parts of $JOIN_PART_MB MB (kernel copy) | $z s | cp + sync $cps s, cat + sync $cs s | $(calc "$z / $cps") × cp + sync | ≤ 1.1 × cp + sync | $(verdict "$z <= 1.1 * $cps") |"
        echo "| join in place, $mb MB, against a copy that also frees the parts | $z s | cp + sync, then rm of the parts + sync $cpr s | $(calc "$z / $cpr") × | (for comparison) | |"
        echo "| join in place, $mb MB, read/write loop (kernel copy refused) | $b s | cat + sync $cs s | $(calc "$b / $cs") × cat + sync | (for comparison) | |"
        echo "| whole-file join, $mb MB (output beside the parts, parts kept) | $w s | cp + sync $cps s | $(calc "$w / $cps") × cp + sync | (for comparison) | |"
        echo "| event loop's longest stand-still during the join, $mb MB (worst round) | $(maximum "join${mb}_zelvane" gap_ms) ms (join on a worker thread) | whole-file join on the loop's thread $(maximum "join${mb}_whole" gap_ms) ms | | ≤ 100 ms | $(verdict "$(maximum "join${mb}_zelvane" gap_ms) <= 100") |"
        echo "| most disk room during the join, $mb MB | $(mb "$rz") MB = $(calc "$rz / $bytes") × the file | whole-file join $(mb "$rw") MB = $(calc "$rw / $bytes") × | | ≤ file + 2 parts ($(mb "$(room_limit "$mb")") MB) | $(verdict "$rz <= $(room_limit "$mb")") |"
    done
}

table_large() {
    local mb who room bytes gt gj
    for mb in "${JOIN_SIZES_MB[@]}"; do
        who=large$mb; bytes=$((mb * 1000000))
        room=$(median "$who" room_bytes)
        gt=$(maximum "$who" gap_transfer_ms); gj=$(maximum "$who" gap_join_ms)
        echo "| download of $mb MB from nginx on loopback, part size $JOIN_PART_MB: transfer, join | $(median "$who" transfer_wall) s, $(median "$who" join_wall) s | | | (for comparison) | |"
        echo "| event loop's longest stand-still, $mb MB, during transfer / join (size probe left out; worst round) | $gt ms / $gj ms | | | ≤ 100 ms | $(verdict "$gt <= 100 && $gj <= 100") |"
        echo "| most disk room of the download's files, $mb MB (sampled every 50 ms) | $(mb "$room") MB = $(calc "$room / $bytes") × the file | curl, aria2c: 1 × | | ≤ file + 2 parts ($(mb "$(room_limit "$mb")") MB) | $(verdict "$room <= $(room_limit "$mb")") |"
    done
}

table_unequal() {
    local c ideal slot size z
    c=$(median unequal_curl wall)
    ideal=$(calc "$TWO_LINES_BYTES / ($SLOW_LINE_RATE + $FAST_LINE_RATE_U)" 1)
    for slot in 1 2; do
        for size in 5 20; do
            z=$(median "unequal_fast${slot}_$size" wall)
            echo "| unequal lines, $(mb "$TWO_LINES_BYTES" 0) MB, $(mb "$SLOW_LINE_RATE") + $(mb "$FAST_LINE_RATE_U") MB/s, fast line on slot $slot, part size $size | $z s | curl over the fast line $c s | $(calc "$c / $z") × curl's speed | ideal $ideal s (both lines full) | $(calc "$z / $ideal") × ideal |"
        done
    done
}

table_memory() {
    local m100 m2g hi lo
    m100=$(median mem_mem100 rss); m2g=$(median mem_mem2g rss)
    hi=$((m100 > m2g ? m100 : m2g)); lo=$((m100 > m2g ? m2g : m100))
    echo "| peak memory, 100 MB and 2 GB download | $((m100 / 1024)) MiB / $((m2g / 1024)) MiB | | $(calc "$hi / $lo") × | ≤ 1.10 ×, < 64 MiB | $(verdict "$hi / $lo <= 1.1 && $hi < 65536") |"
}

table_untrusted() {
    local row who text rss
    for row in "probe|a probe announcing $HUGE_BYTES bytes, part size 1 ($((HUGE_BYTES / 1000000)) parts), stopped" \
        "resume|a resume from line 5 = 0, line 6 = 2147483647, stopped" \
        "join|a resume from line 5 = line 6 = 2147483647: the join names the missing parts"; do
        who=untrusted_${row%%|*}; text=${row#*|}
        rss=$(median "$who" rss)
        echo "| peak memory, $text | $(calc "$rss / 1024" 1) MiB; event loop still ≤ $(maximum "$who" gap_ms) ms | | | < 64 MiB | $(verdict "$rss < 65536") |"
    done
}

table_plan() {
    local start resume
    start=$(maximum plan_start gap_ms); resume=$(maximum plan_resume gap_ms)
    echo "| event loop still, a plan of $((PLAN_BYTES / 1000000)) parts: start + stop / resume + discard | $start ms / $resume ms | | | ≤ 100 ms | $(verdict "$start <= 100 && $resume <= 100") |"
}

# A line as it was set up: "4.0 MB/s, round trip 150 ms, jitter ± 5 ms each way, 1 % loss".
line_text() {
    local rate rtt jitter loss
    read -r rate rtt jitter loss <<<"${LINE_SPEC[$1]}"
    echo "$(mb "$rate") MB/s, round trip $rtt ms, jitter ± $jitter ms each way, $loss % loss"
}
# The rate one connection got over a line: curl's, in bytes/s.
curl_rate() { calc "$TWO_LINES_BYTES / $(median "latency_$1_curl$2" wall)" 0; }

# The median of a slot's turnover over the rounds, or "–" when the slot never took two parts.
turnover_text() {
    local t
    t=$(median "$1" "turnover$2")
    if [ "$t" = nan ]; then echo "–"; else echo "$t s"; fi
}

table_latency() {
    local pair first second l rate rtt rate2 rtt2 size z t best peer model tick curl_model turn1 turn2 who
    for l in A B C D; do
        pair=$([[ $l == [AB] ]] && echo AB || echo CD)
        echo "| line $l as measured (set: $(line_text "$l")) | | round trip $(median "line$l" rtt_ms) ms (TCP connect, median), $(line_loss_pct "$l") % of packets dropped; curl $(mb "$(curl_rate "$pair" "$l")" 2) MB/s, aria2c -x2 -s2 $(calc "$TWO_LINES_BYTES / $(median "latency_${pair}_aria2c$l" wall) / 1e6") MB/s | | (for comparison) | |"
    done
    for pair in AB CD; do
        first=${pair:0:1} second=${pair:1:1}
        best=; peer=
        for c in "curl$first" "curl$second" "aria2c$first" "aria2c$second"; do
            t=$(median "latency_${pair}_$c" wall)
            if [ -z "$best" ] || [ "$(calc "($t < $best)" 0)" = 1 ]; then best=$t peer="$c"; fi
        done
        echo "| lines $first + $second, $(mb "$TWO_LINES_BYTES" 0) MB: the peers over one line | | curl over $first $(median "latency_${pair}_curl$first" wall) s, over $second $(median "latency_${pair}_curl$second" wall) s; aria2c -x2 -s2 over $first $(median "latency_${pair}_aria2c$first" wall) s, over $second $(median "latency_${pair}_aria2c$second" wall) s | | (for comparison) | |"
        for size in "${LATENCY_PART_MB[@]}"; do
            z=$(median "latency_${pair}_zelvane$size" wall)
            t=$(median "latency_${pair}_zelvane$size" transfer_wall)
            read -r rate rtt _ <<<"${LINE_SPEC[$first]}"
            read -r rate2 rtt2 _ <<<"${LINE_SPEC[$second]}"
            read -r model tick turn1 turn2 <<<"$(tick_rtt_model "$TWO_LINES_BYTES" "$((size * 1000000))" \
                "$rate" "$rtt" "$rate2" "$rtt2")"
            read -r curl_model _ <<<"$(tick_rtt_model "$TWO_LINES_BYTES" "$((size * 1000000))" \
                "$(curl_rate "$pair" "$first")" "$rtt" "$(curl_rate "$pair" "$second")" "$rtt2")"
            who=latency_${pair}_zelvane$size
            echo "| lines $first ($first on slot 1) + $second, $(mb "$TWO_LINES_BYTES" 0) MB, part size $size | $z s (transfer $t s; a part every $(turnover_text "$who" 1) / $(turnover_text "$who" 2) on slot 1 / 2; from hand-out to last byte $(median "$who" slot1_part_s_median) s, worst $(maximum "$who" slot1_part_s_worst) s / $(median "$who" slot2_part_s_median) s, worst $(maximum "$who" slot2_part_s_worst) s; last byte to freedom worst $(maximum "$who" free_worst_ms) ms) | best peer $best s ($(sed -E 's/(.)$/ over \1/' <<<"$peer")) | $(calc "$best / $z") × the best peer's speed | model: transfer $model s, a part every $turn1 s / $turn2 s (at curl's rates $curl_model s; tick alone $tick s) | $(calc "$t / $model") × model |"
        done
    done
}

table_soak() {
    echo "| fault soak | $SOAK_RESULT ${SOAK_TIME} | | | all byte-identical, none hanging | $([ "$SOAK_RESULT" = passed ] && echo met || echo MISSED) |"
}

table_text() {
    echo "| instructions per progress text (callgrind, $(mb "$TWO_LINES_BYTES" 0) MB in one part, $(median text texts) texts) | $(median text text_instructions) | | | ≤ 2000 | $(verdict "$(median text text_instructions) <= 2000") |"
    echo "| the slots' reports per text, with the hand-over to the UI thread | $(median text report_instructions) | | | (for comparison) | |"
}

# The file system and the device under the work folder, and how it is mounted (a "discard"
# mount frees removed files' blocks on the device at once, which a join in place pays for).
disk_text() {
    local source fstype options dev
    read -r source fstype options < <(findmnt -no SOURCE,FSTYPE,OPTIONS -T "$WORK")
    dev=$(lsblk -dno NAME,SIZE,ROTA,TYPE "$source" 2>/dev/null | awk '{ printf "%s, %s, %s", $1, $2, ($3 == 1 ? "reported as rotational" : "solid state") }')
    echo "$fstype on $source ($dev; virtual: $(systemd-detect-virt 2>/dev/null || echo unknown)), mounted $options"
}

table_disk() {
    local quiet busy
    quiet=$(maximum disk_quiet gap_transfer_ms)
    busy=$(maximum disk_busy gap_transfer_ms)
    echo "| event loop's longest stand-still, $(mb "$DISK_BYTES" 0) MB in 5 MB parts, quiet disk (worst round) | $quiet ms | | | (for comparison) | |"
    echo "| the same while another process writes the disk with fsync (worst round) | $busy ms | | | ≤ 100 ms | $(verdict "$busy <= 100") |"
}

table_cpu() {
    local z c p t j gb bound who name
    c=$(median cpu_curl cpu); p=$(median cpu_cp cpu)
    gb=$(calc "$RAW_BYTES / 1e9" 3)
    bound=$(calc "1.1 * ($c + $p) / $gb" 3)
    for who in zelvane other; do
        [ "$who" = other ] && [ -z "$OTHER_DRIVER" ] && continue
        name=this; [ "$who" = other ] && name="other ($OTHER_DRIVER)"
        z=$(median "cpu_$who" cpu)
        t=$(median "cpu_$who" transfer_cpu); j=$(median "cpu_$who" join_cpu)
        echo "| CPU per GB, the whole run of the $name build, lines in a window, texts on, all on cores $CPU_CORES | $(calc "$z / $gb" 3) s (transfer $(calc "$t / $gb" 3) s, join $(calc "$j / $gb" 3) s) | curl to a file $(calc "$c / $gb" 3) s + cp of that file $(calc "$p / $gb" 3) s | $(calc "$z / ($c + $p)") × curl + cp | ≤ 1.1 × curl + cp ($bound s) | $(verdict "$z <= 1.1 * ($c + $p)") |"
    done
}

table_peak() {
    local size w h
    for size in 20 100; do
        w=$(maximum "peak_window_$size" rss); h=$(maximum "peak_headless_$size" rss)
        echo "| peak memory, $(mb "$TWO_LINES_BYTES" 0) MB in parts of $size MB, lines in a window / without one (worst round) | $(calc "$w * 1024 / 1e6" 1) MB / $(calc "$h * 1024 / 1e6" 1) MB | | | < 32 MB / < 24 MB | $(verdict "$w * 1024 < 32e6 && $h * 1024 < 24e6") |"
    done
}

table_slotfree() {
    local size disk build name
    for size in "${SLOT_FREE_PART_MB[@]}"; do
        for disk in quiet busy; do
            for build in "${SLOT_FREE_BUILDS[@]}"; do
                name=this; [ "$build" = other ] && name="other ($OTHER_DRIVER)"
                echo "| from a part's last byte to its slot's freedom, $(mb "$DISK_BYTES" 0) MB from nginx on loopback, part size $size, $disk disk, $name build | median $(median "slotfree_${build}_${size}_$disk" free_median_ms) ms, worst $(maximum "slotfree_${build}_${size}_$disk" free_worst_ms) ms ($(median "slotfree_${build}_${size}_$disk" free_parts) parts a run) | | | (for comparison) | |"
            done
        done
    done
}

print_table() {
    local group
    echo "Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory; $ROUNDS rounds, medians; load average at the start $START_LOAD, at the end $(cut -d' ' -f1-3 /proc/loadavg)."
    echo "Disk of $WORK: $(disk_text)."
    echo
    echo "| comparison | Zelvane | peer | ratio | target | |"
    echo "|---|---|---|---|---|---|"
    for group in two dead fast unequal raw text join large memory untrusted plan soak latency disk slotfree cpu peak; do
        if runs "$group"; then "table_$group"; fi
    done
    if runs soak; then
        echo
        echo "$SOAK_LINE"
    fi
    echo
    echo "Bench time: $(($(date +%s) - START)) s"
}
