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
run_raw() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    # Zelvane flushes each part to disk: nobody pays for what the previous contestant left.
    sync
    case $1 in
    zelvane | zelvane_noprogress)
        local flags=()
        [ "$1" = zelvane_noprogress ] && flags=(--no-progress)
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
JOIN_DIR=$WORK/parts
make_join_parts() {
    [ -f "$JOIN_DIR/$JOIN_PARTS" ] && return 0
    rm -rf "$JOIN_DIR" && mkdir -p "$JOIN_DIR"
    split -b "$JOIN_PART_BYTES" -a 3 -d "$WORK/www/raw.bin" "$JOIN_DIR/p"
    local i
    for ((i = 0; i < JOIN_PARTS; i++)); do mv "$JOIN_DIR/p$(printf %03d "$i")" "$JOIN_DIR/$((i + 1))"; done
}
run_join() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    # Whatever the previous contestant left unwritten must not be flushed on this one's time.
    sync
    local parts=() i
    for ((i = 1; i <= JOIN_PARTS; i++)); do parts+=("$JOIN_DIR/$i"); done
    case $1 in
    zelvane) timed join_zelvane "$DRIVER" --join "$JOIN_DIR" "$JOIN_PARTS" "$OUT/joined" ;;
    cat) timed join_cat bash -c 'cat "${@:2}" >"$1"' _ "$OUT/joined" "${parts[@]}" ;;
    cat_sync) timed join_cat_sync bash -c 'cat "${@:2}" >"$1" && sync "$1"' _ "$OUT/joined" "${parts[@]}" ;;
    esac
    same_as "$OUT/joined" "$WORK/www/raw.bin"
}
run_memory() {
    rm -rf "$OUT" && mkdir -p "$OUT"
    timed "mem_$1" "$DRIVER" --part-size 100 --timeout 600 "$URL/$1.bin" "$OUT/$1.bin"
    same_as "$OUT/$1.bin" "$WORK/www/$1.bin"
}
