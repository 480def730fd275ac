# shellcheck shell=bash
# One contestant of one row at a time: run_<row> <contestant> works in $OUT under GNU time
# and checks the result. Sourced by bench/run, which starts the servers and lines they use.

# The peers fetch two.bin over one line: curl_over|aria2c_over <result name> <line port>.
curl_over() {
    timed "$1" curl -sS --fail -x "127.0.0.1:$2" -o "$OUT/two.bin" "$URL/two.bin"
}
aria2c_over() {
    timed "$1" aria2c -q -x2 -s2 --all-proxy="http://127.0.0.1:$2" \
        --file-allocation=none --allow-overwrite=true -d "$OUT" -o two.bin "$URL/two.bin"
}
run_two_lines() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    case $1 in
    zelvane)
        timed two_zelvane "$DRIVER" --proxy1 "127.0.0.1:$LINE_A" --proxy2 "127.0.0.1:$LINE_B" \
            --timeout 600 "$URL/two.bin" "$OUT/two.bin"
        driver_gap two_zelvane ;;
    # The same with the lines in a window, as the program shows them.
    window)
        timed two_window "$DRIVER" --window --proxy1 "127.0.0.1:$LINE_A" \
            --proxy2 "127.0.0.1:$LINE_B" --timeout 600 "$URL/two.bin" "$OUT/two.bin"
        driver_phases two_window ;;
    curl)
        curl_over two_curl "$LINE_A" ;;
    aria2c)
        aria2c_over two_aria2c "$LINE_A" ;;
    esac
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
}
# Slot 1's proxy refuses every connection; slot 2 has one line, as curl has.
run_dead_path() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    if (exec 3<>"/dev/tcp/127.0.0.1/$DEAD_PORT") 2>/dev/null; then
        echo "something listens on port $DEAD_PORT, which must refuse" >&2; exit 1
    fi
    case $1 in
    zelvane)
        timed dead_zelvane "$DRIVER" --proxy1 "127.0.0.1:$DEAD_PORT" --proxy2 "127.0.0.1:$LINE_B" \
            --part-size "$DEAD_PART_MB" --timeout 600 "$URL/two.bin" "$OUT/two.bin" ;;
    curl)
        curl_over dead_curl "$LINE_B" ;;
    esac
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
}
run_fast_lines() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    case $1 in
    zelvane5 | zelvane20)
        timed "fast_$1" "$DRIVER" --part-size "${1#zelvane}" --proxy1 "127.0.0.1:$FAST_C" \
            --proxy2 "127.0.0.1:$FAST_D" --timeout 600 "$URL/two.bin" "$OUT/two.bin" ;;
    curl)
        curl_over fast_curl "$FAST_C" ;;
    aria2c)
        aria2c_over fast_aria2c "$FAST_C" ;;
    esac
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
}
# A project file as the program writes it: URL, user, password field, output, parts handed out,
# part count, part size; CR LF after every line.
write_project() {
    printf '%s\r\n\r\n\r\n%s\r\n%s\r\n%s\r\n%s\r\n' "$BIG_URL/huge.bin" "$OUT/huge.bin" "$@" \
        >"$OUT/huge.bin.pfg"
}
# Sizes and part counts from outside that no plan may hold one entry per part for. The driver's
# part requests meet an origin that answers with the wrong range, so each job stops by itself;
# --stop-after is the stop a user would click should it not.
run_untrusted() {
    rm -rf "$OUT" && mkdir -p "$OUT/huge.tmp"
    case $1 in
    probe)
        TIMED_STATUS=2 timed untrusted_probe "$DRIVER" --part-size 1 --stop-after 5 --timeout 120 \
            "$BIG_URL/huge.bin" "$OUT/huge.bin"
        log_shows untrusted_probe "von $((HUGE_BYTES / 1000000)) Teile fertiggestellt" ;;
    resume)
        write_project 0 2147483647 1
        TIMED_STATUS=2 timed untrusted_resume "$DRIVER" --stop-after 5 --timeout 120 \
            --resume "$OUT/huge.bin.pfg"
        log_shows untrusted_resume "Teil 1: Der Server liefert den Teilbereich ab Byte 1" ;;
    join)
        # Every part counts as handed out: the resume goes straight to the join, which finds the
        # part folder empty and must say so without a list of two billion names.
        write_project 2147483647 2147483647 1
        TIMED_STATUS=1 timed untrusted_join "$DRIVER" --stop-after 5 --timeout 120 \
            --resume "$OUT/huge.bin.pfg"
        log_shows untrusted_join "10 und 2147483637 weitere" ;;
    esac
    driver_gap "untrusted_$1"
}
# A plan of 100,000 parts of 1 MB (100 GB announced; the disk's room counts as unknown, since no
# disk here holds it): a few parts and a stop, then a resume whose parts come back with a wrong
# range, so that the job gives up after the give-up time; no stop removes what was downloaded, so
# its files stay. Nothing of this may stand still in proportion to the plan: the event loop's
# longest stand-still is the figure of each run.
run_plan() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    touch "$PLAN_RANGES"
    TIMED_STATUS=2 timed plan_start "$DRIVER" --part-size 1 --assume-room --stop-after 5 \
        --timeout 120 "$PLAN_URL/plan.bin" "$OUT/plan.bin"
    log_shows plan_start "von $((PLAN_BYTES / 1000000)) Teile fertiggestellt"
    driver_gap plan_start
    rm -f "$PLAN_RANGES"
    # Every answer has a wrong range, so no look at the file finds a verdict: the job gives up
    # once no byte came for the give-up time (3 minutes).
    TIMED_STATUS=2 timed plan_resume "$DRIVER" --assume-room --timeout 300 \
        --resume "$OUT/plan.bin.pfg"
    log_shows plan_resume "Downloads abgebrochen: "
    driver_gap plan_resume
    [ -e "$OUT/plan.tmp/1" ] && [ -e "$OUT/plan.bin.pfg" ] ||
        { echo "plan: the stop removed what was downloaded" >&2; exit 1; }
}
run_raw() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    # Zelvane flushes each part to disk: nobody pays for what the previous contestant left.
    sync
    case $1 in
    zelvane | zelvane_noprogress | zelvane_headless)
        # Shown as the window shows them, the lines cost what they cost a user; headless, every
        # text is taken as shown at once.
        local flags=(--window)
        [ "$1" = zelvane_noprogress ] && flags=(--window --no-progress)
        [ "$1" = zelvane_headless ] && flags=()
        timed "raw_$1" "$DRIVER" --part-size 1000 "${flags[@]}" --timeout 600 \
            "$URL/raw.bin" "$OUT/raw.bin"
        driver_phases "raw_$1"
        driver_gap "raw_$1" ;;
    curl)
        timed raw_curl curl -sS --fail -r "0-$((RAW_BYTES - 1))" -o "$OUT/raw.bin" "$URL/raw.bin" ;;
    curl_sync)
        timed raw_curl_sync bash -c 'curl -sS --fail -r "0-$1" -o "$2" "$3" && sync "$2"' _ \
            "$((RAW_BYTES - 1))" "$OUT/raw.bin" "$URL/raw.bin" ;;
    esac
    same_as "$OUT/raw.bin" "$WORK/www/raw.bin"
}
# What one progress text costs, counted by callgrind while the driver fetches two.bin in one part
# from nginx on loopback (no line between them): instructions of progressText per call, and of
# the slots' reports (every block; a text when the gate is open, with its hand-over to the UI
# thread) per text.
run_text_cost() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    local profile=$WORK/logs/text.callgrind
    valgrind --tool=callgrind --callgrind-out-file="$profile" "$DRIVER" \
        --part-size "$((TWO_LINES_BYTES / 1000000))" --timeout 600 "$URL/two.bin" "$OUT/two.bin" \
        >"$WORK/logs/text.log" 2>&1 ||
        { echo "FAILED: the driver under callgrind; see $WORK/logs/text.log" >&2; exit 1; }
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
    local text texts report
    read -r text texts < <(inclusive_cost "$profile" 'ProgressText.cpp:progressText(')
    read -r report _ < <(inclusive_cost "$profile" 'SlotProgress.cpp:SlotProgress::HTTPWork(')
    sample text texts "$texts"
    sample text text_instructions "$(calc "$text / $texts" 0)"
    sample text report_instructions "$(calc "$report / $texts" 0)"
}
# The inclusive instructions of one function in a callgrind profile and the number of its calls:
# inclusive_cost <profile> <file:function( as callgrind_annotate names it>.
inclusive_cost() {
    callgrind_annotate --inclusive=yes --tree=caller "$1" 2>/dev/null | awk -v f="$2" '
        /^$/ { calls = 0 }
        / < / && match($0, /\(([0-9,]+)x\)/) { n = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", n); calls += n }
        / \* / && index($0, f) { cost = $1; gsub(",", "", cost); print cost, calls; exit }'
}
# Two lines of different rates; which one slot 1 gets matters, since slot 1 takes the first part
# and the part size sets how long the slow line holds the last ones.
run_unequal_lines() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    local size=${1#*_} lines
    case $1 in
    fast1_*) lines=(--proxy1 "127.0.0.1:$FAST_F" --proxy2 "127.0.0.1:$SLOW_E") ;;
    fast2_*) lines=(--proxy1 "127.0.0.1:$SLOW_E" --proxy2 "127.0.0.1:$FAST_F") ;;
    curl) curl_over unequal_curl "$FAST_F" ;;
    esac
    if [ "$1" != curl ]; then
        timed "unequal_$1" "$DRIVER" --part-size "$size" "${lines[@]}" --timeout 600 \
            "$URL/two.bin" "$OUT/two.bin"
        driver_gap "unequal_$1"
    fi
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
}
# The parts of join<MB>.bin as a download leaves them: "1".."N" of the part size and the job's
# own file, all on disk before the clock starts.
make_join_parts() {
    local mb=$1 dir=$2 count i
    count=$(( (mb + JOIN_PART_MB - 1) / JOIN_PART_MB ))
    rm -rf "$dir" && mkdir -p "$dir"
    split -b "$((JOIN_PART_MB * 1000000))" -a 4 -d "$WORK/www/join$mb.bin" "$dir/p"
    for ((i = 0; i < count; i++)); do mv "$dir/p$(printf %04d "$i")" "$dir/$((i + 1))"; done
    echo "job" >"$dir/job"
    sync
}
# The join alone (bench/join) on fresh parts, against cat and cp of the same bytes, each followed
# by a flush of the output. bench/join reports the most room its files took at any step and the
# longest stand-still of an event loop beside it (the join in place runs on a worker thread, the
# whole-file join on the loop's own thread, as the engine's join step runs it now).
run_join() {
    local mb=$1 who=join${1}_$2 parts=$OUT/x.tmp count
    count=$(( (mb + JOIN_PART_MB - 1) / JOIN_PART_MB ))
    rm -rf "$OUT" && mkdir -p "$OUT"
    make_join_parts "$mb" "$parts"
    local join=("$BUILD/bench/zelvane_bench_join")
    case $2 in
    zelvane | buffer | whole)
        [ "$2" = buffer ] && join+=(--buffer)
        [ "$2" = whole ] && join+=(--whole)
        timed "$who" "${join[@]}" "$parts" "$count" "$((JOIN_PART_MB * 1000000))" "$OUT/x.bin"
        sample "$who" room_bytes "$(sed -nE 's/^BENCH .*peak_room_bytes=([0-9]+).*/\1/p' "$WORK/logs/$who.log")"
        sample "$who" gap_ms "$(sed -nE 's/^BENCH .*max_loop_gap_ms=([0-9]+).*/\1/p' "$WORK/logs/$who.log")" ;;
    cat_sync)
        # shellcheck disable=SC2046 # the part names have no blanks
        timed "$who" bash -c 'cat "${@:2}" >"$1" && sync "$1"' _ "$OUT/x.bin" \
            $(seq -f "$parts/%g" 1 "$count") ;;
    cp_sync)
        timed "$who" bash -c 'cp "$2" "$1" && sync "$1"' _ "$OUT/x.bin" "$WORK/www/join$mb.bin" ;;
    # Like for like: the join frees its parts' room as it goes, cp + sync does not.
    cp_sync_rm)
        timed "$who" bash -c 'cp "$2" "$1" && sync "$1" && rm -r "$3" && sync -f "$1"' _ \
            "$OUT/x.bin" "$WORK/www/join$mb.bin" "$parts" ;;
    esac
    same_as "$OUT/x.bin" "$WORK/www/join$mb.bin"
}
# A whole download of a large file from nginx on loopback through the driver: the phases, the
# event loop's stand-still in each and the most room the job's files took, sampled.
run_large() {
    local mb=$1 who=large$1
    rm -rf "$OUT" && mkdir -p "$OUT"
    sync
    room_sampled "$who" "$OUT" timed "$who" "$DRIVER" --part-size "$JOIN_PART_MB" --timeout 900 \
        "$URL/join$mb.bin" "$OUT/join$mb.bin"
    driver_phases "$who"
    driver_gap "$who"
    same_as "$OUT/join$mb.bin" "$WORK/www/join$mb.bin"
}
run_memory() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    timed "mem_$1" "$DRIVER" --part-size 100 --timeout 600 "$URL/$1.bin" "$OUT/$1.bin"
    same_as "$OUT/$1.bin" "$WORK/www/$1.bin"
}
# How long a slot kept busy takes from one part in to its next part in: the median over the parts
# of one run, from the driver's log, for each slot (samples turnover1 and turnover2).
slot_turnover() {
    local slot
    for slot in 1 2; do
        sample "$1" "turnover$slot" "$(awk -v done="Slot $slot: Keine Aktion" '
            /Füge Teile zusammen/ { exit }
            index($0, done) { gsub(/[][]/, ""); if (n++) print $1 - last; last = $1 }' \
            "$WORK/logs/$1.log" | sort -g |
            awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "nan" }')"
    done
}
# Over the lines with a round trip and loss, all in the client's namespace: run_latency <pair>
# <contestant>, the pair AB or CD (its first line on slot 1, its second on slot 2), the contestant
# zelvane<part size>, or curl or aria2c with the letter of one line. The download's host is the
# first line's end, so the size probe, which goes without a proxy, takes that line too.
run_latency() {
    local c=$2 who=latency_$1_$2 first=${1:0:1} second=${1:1:1}
    rm -rf "$OUT" && mkdir -p "$OUT"
    case $c in
    zelvane*)
        timed "$who" "${IN_CLIENT[@]}" "$DRIVER" --part-size "${c#zelvane}" --slot-times \
            --proxy1 "$(line_proxy "$first")" --proxy2 "$(line_proxy "$second")" --timeout 900 \
            "http://$(line_host "$first")/two.bin" "$OUT/two.bin"
        driver_phases "$who"
        slot_turnover "$who"
        slot_times "$who" ;;
    curl?)
        timed "$who" "${IN_CLIENT[@]}" curl -sS --fail -x "$(line_proxy "${c#curl}")" \
            -o "$OUT/two.bin" "http://$(line_host "${c#curl}")/two.bin" ;;
    aria2c?)
        timed "$who" "${IN_CLIENT[@]}" aria2c -q -x2 -s2 \
            --all-proxy="http://$(line_proxy "${c#aria2c}")" --file-allocation=none \
            --allow-overwrite=true -d "$OUT" -o two.bin "http://$(line_host "${c#aria2c}")/two.bin" ;;
    esac
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
}
# The event loop's longest stand-still during a download of disk.bin in 5 MB parts from nginx on
# loopback, on a quiet disk or while another process writes the same file system and syncs, over
# and over (1.5 GB a time with conv=fsync), as a backup or an update does beside a download.
run_disk() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    sync
    [ "$1" = busy ] && start_writer
    timed "disk_$1" "$DRIVER" --part-size 5 --timeout 600 "$URL/disk.bin" "$OUT/disk.bin"
    stop_writer
    driver_gap "disk_$1"
    same_as "$OUT/disk.bin" "$WORK/www/disk.bin"
}
# The writer beside a download: it writes the disk of $OUT and syncs, over and over, until
# stop_writer. A session of its own, so that the stop ends the loop and its dd as one group.
WRITER=
start_writer() {
    setsid bash -c 'while :; do dd if=/dev/zero of="$1/writer.bin" bs=1M count=1500 conv=fsync status=none; done' _ "$OUT" &
    WRITER=$!
    sleep 2
}
stop_writer() {
    [ -n "$WRITER" ] || return 0
    kill -- -"$WRITER" 2>/dev/null || true
    wait "$WRITER" 2>/dev/null || true
    WRITER=
}
# From a part's last byte written to its slot's freedom, over every part of a download of
# disk.bin from nginx on loopback: run_slot_free <build: this or other> <part size> <quiet|busy>.
# "other" is the driver of $OTHER_DRIVER, another build of the program, timed alike.
run_slot_free() {
    local who=slotfree_$1_$2_$3 driver=$DRIVER line
    [ "$1" = other ] && driver=$OTHER_DRIVER
    rm -rf "$OUT" && mkdir -p "$OUT"
    sync
    [ "$3" = busy ] && start_writer
    timed "$who" "$driver" --part-size "$2" --slot-times --timeout 600 "$URL/disk.bin" \
        "$OUT/disk.bin"
    stop_writer
    slot_times "$who"
    same_as "$OUT/disk.bin" "$WORK/www/disk.bin"
}
# Records what a driver run with --slot-times printed: the median and worst wait from a part's
# last byte to its slot's freedom (ms) and each slot's median and worst part time from hand-out to
# last byte (s).
slot_times() {
    local line field
    line=$(grep '^BENCH_SLOTS ' "$WORK/logs/$1.log")
    sample "$1" free_median_ms "$(sed -E 's/.*slot_free_ms median=([0-9.]+).*/\1/' <<<"$line")"
    sample "$1" free_worst_ms "$(sed -E 's/.*slot_free_ms median=[0-9.]+ worst=([0-9.]+).*/\1/' <<<"$line")"
    sample "$1" free_parts "$(sed -E 's/.*slot_free_ms median=[0-9.]+ worst=[0-9.]+ parts=([0-9]+).*/\1/' <<<"$line")"
    for field in slot1_part_s slot2_part_s; do
        sample "$1" "${field}_median" "$(sed -E "s/.*$field median=([0-9.]+).*/\1/" <<<"$line")"
        sample "$1" "${field}_worst" "$(sed -E "s/.*$field median=[0-9.]+ worst=([0-9.]+).*/\1/" <<<"$line")"
    done
}
# CPU per gigabyte, each contestant pinned to the same cores ($CPU_CORES): curl over loopback to
# a file, cp of that file (the copy a join cannot do without), and the driver with its lines in a
# window, texts on, the whole run (size probe, transfer, records, join) in one part; "other" is
# the driver of $OTHER_DRIVER.
run_cpu() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    sync
    local pin=(taskset -c "$CPU_CORES")
    case $1 in
    curl)
        timed cpu_curl "${pin[@]}" curl -sS --fail -o "$OUT/raw.bin" "$URL/raw.bin" ;;
    cp)
        # What cp copies is a file that a download just wrote, as the join finds its parts.
        curl -sS --fail -o "$OUT/raw.bin" "$URL/raw.bin"
        timed cpu_cp "${pin[@]}" cp "$OUT/raw.bin" "$OUT/copy.bin"
        same_as "$OUT/copy.bin" "$WORK/www/raw.bin" ;;
    zelvane | other)
        local driver=$DRIVER line
        [ "$1" = other ] && driver=$OTHER_DRIVER
        timed "cpu_$1" "${pin[@]}" "$driver" --part-size 1000 --window --timeout 600 \
            "$URL/raw.bin" "$OUT/raw.bin"
        driver_phases "cpu_$1"
        line=$(grep '^BENCH ' "$WORK/logs/cpu_$1.log")
        sample "cpu_$1" join_cpu "$(sed -E 's/.* join wall=[0-9.]+ cpu=([0-9.]+).*/\1/' <<<"$line")" ;;
    esac
    same_as "$OUT/raw.bin" "$WORK/www/raw.bin"
}
# The peak memory of a download of two.bin from nginx on loopback: the driver with its lines in a
# window, or without one, at part size 20 or 100: run_peak <window|headless> <part size>.
run_peak() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    local flags=()
    [ "$1" = window ] && flags=(--window)
    timed "peak_$1_$2" "$DRIVER" --part-size "$2" "${flags[@]}" --timeout 600 "$URL/two.bin" \
        "$OUT/two.bin"
    same_as "$OUT/two.bin" "$WORK/www/two.bin"
}
