# shellcheck shell=bash
# Lines with a round trip, jitter and loss for the latency rows, in two network namespaces of the
# bench's own: the client's (the driver, curl and aria2c run there) and the origin's (nginx, which
# also answers the slots as their proxy: it serves the path of an absolute request line). Nothing
# of it touches the machine's own network.
#
# A line is a tap device at each end, in its namespace, joined by two vde_switch hubs and a
# wirefilter between them, which holds each packet for half the round trip in each direction, with
# normally distributed jitter and the order kept (this kernel has no netem). Its rate is a token
# bucket (tc tbf) on each end's incoming side, through an ifb device, so that the line's queue and
# its drops lie on the way, not in the sender's own qdisc, where TCP would only be held back. Its
# loss is an nftables rule at each end's input, with counters of what came in and what it dropped.
# The rate is one of TCP payload: the bucket counts whole frames, 1514 bytes for 1448 of payload.
#
# Sourced by bench/run, which calls net_down on every exit.

NET_CLIENT=zelvane-bench-client
NET_ORIGIN=zelvane-bench-origin
NET_DIR=$WORK/net
NET_MADE=()

IN_CLIENT=(ip netns exec "$NET_CLIENT")
IN_ORIGIN=(ip netns exec "$NET_ORIGIN")

# The lines by their letter: the number of their subnet and what they were set up with.
declare -A LINE_INDEX=([A]=1 [B]=2 [C]=3 [D]=4)
declare -A LINE_SPEC=()
# The origin's end of a line: the download's host and the slots' proxy.
line_host() { echo "10.213.${LINE_INDEX[$1]}.2"; }
line_proxy() { echo "$(line_host "$1"):80"; }

net_up() {
    local ns
    for ns in "$NET_CLIENT" "$NET_ORIGIN"; do
        if [ -e "/run/netns/$ns" ]; then
            echo "The network namespace $ns exists already (an earlier run that was killed?)." >&2
            echo "Remove it: ip netns pids $ns | xargs -r kill; ip netns del $ns" >&2
            exit 1
        fi
        ip netns add "$ns"
        NET_MADE+=("$ns")
        ip -n "$ns" link set lo up
    done
    rm -rf "$NET_DIR" && mkdir -p "$NET_DIR"
}

# Waits until a device exists in a namespace: wait_device <namespace> <device>.
wait_device() {
    for _ in $(seq 50); do
        ip -n "$1" link show dev "$2" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "no device $2 in $1; see $NET_DIR" >&2
    exit 1
}

# line_up <letter> "<payload bytes/s> <round trip ms> <jitter ms each way> <loss %>"
line_up() {
    local name=$1 rate rtt jitter loss
    read -r rate rtt jitter loss <<<"$2"
    LINE_SPEC[$name]=$2
    local i=${LINE_INDEX[$name]} dev=zb$name sock=$NET_DIR/line$name
    "${IN_CLIENT[@]}" vde_switch --hub --daemon --pidfile "$sock-c.pid" --sock "$sock-c" \
        --tap "$dev-c" </dev/null >>"$WORK/logs/line$name.log" 2>&1
    "${IN_ORIGIN[@]}" vde_switch --hub --daemon --pidfile "$sock-o.pid" --sock "$sock-o" \
        --tap "$dev-o" </dev/null >>"$WORK/logs/line$name.log" 2>&1
    wait_device "$NET_CLIENT" "$dev-c"
    wait_device "$NET_ORIGIN" "$dev-o"
    local delay
    delay=$(calc "$rtt / 2" 1)
    [ "$jitter" = 0 ] || delay+="+${jitter}N"
    "${IN_ORIGIN[@]}" wirefilter --daemon --pidfile "$sock-w.pid" -v "$sock-c:$sock-o" -d "$delay" \
        </dev/null >>"$WORK/logs/line$name.log" 2>&1

    local frame_bits burst ns side end
    frame_bits=$(calc "$rate * 8 * 1514 / 1448" 0)
    burst=$((rate / 250 > 3028 ? rate / 250 : 3028)) # 4 ms of the rate, at least two frames
    for side in c o; do
        if [ "$side" = c ]; then ns=$NET_CLIENT end=1; else ns=$NET_ORIGIN end=2; fi
        ip -n "$ns" addr add "10.213.$i.$end/24" dev "$dev-$side"
        ip -n "$ns" link set "$dev-$side" up
        ip -n "$ns" link add "$dev-$side-in" type ifb
        ip -n "$ns" link set "$dev-$side-in" up
        tc -n "$ns" qdisc add dev "$dev-$side" handle ffff: ingress
        tc -n "$ns" filter add dev "$dev-$side" parent ffff: protocol all u32 match u32 0 0 \
            action mirred egress redirect dev "$dev-$side-in"
        tc -n "$ns" qdisc add dev "$dev-$side-in" root tbf rate "${frame_bits}bit" \
            burst "$burst" latency 50ms
        [ "$(calc "($loss > 0)" 0)" = 1 ] || continue
        ip netns exec "$ns" nft -f - <<EOF
table inet zelvane_bench_line$name {
    chain input {
        type filter hook input priority 0; policy accept;
        iifname "$dev-$side" counter
        iifname "$dev-$side" numgen random mod 100000 < $(calc "$loss * 1000" 0) counter drop
    }
}
EOF
    done
}

# The round trip of a line as one TCP connect sees it, in ms: the median of five after one
# that also learns the neighbour's address.
line_rtt_ms() {
    local host n t
    host=$(line_host "$1")
    for n in 0 1 2 3 4 5; do
        t=$("${IN_CLIENT[@]}" curl -sS -o /dev/null -w '%{time_connect}' "http://$host/")
        [ "$n" = 0 ] || echo "$t"
    done | sort -g | awk '{ v[NR] = $1 } END { printf "%.0f", v[3] * 1000 }'
}

# The share of packets a line's rules dropped in both directions, in %, or "0" without rules.
line_loss_pct() {
    local ns all=0 dropped=0 counts a d
    for ns in "$NET_CLIENT" "$NET_ORIGIN"; do
        counts=$(ip netns exec "$ns" nft list table inet "zelvane_bench_line$1" 2>/dev/null |
            sed -nE 's/.*counter packets ([0-9]+).*/\1/p' | tr '\n' ' ')
        [ -n "$counts" ] || continue
        read -r a d <<<"$counts"
        all=$((all + a)) dropped=$((dropped + d))
    done
    calc "($all > 0) ? 100 * $dropped / $all : 0" 2
}

# The origin: nginx in the origin's namespace on port 80 of every line's end.
origin_up() {
    cat >"$NET_DIR/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $NET_DIR/nginx.pid;
error_log $WORK/logs/net-nginx-error.log;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/tmp;
    proxy_temp_path $WORK/tmp;
    fastcgi_temp_path $WORK/tmp;
    uwsgi_temp_path $WORK/tmp;
    scgi_temp_path $WORK/tmp;
    server { listen 80; root $WORK/www; }
}
EOF
    "${IN_ORIGIN[@]}" nginx -c "$NET_DIR/nginx.conf" -p "$WORK" </dev/null &
    PIDS+=($!)
    for _ in $(seq 100); do
        "${IN_ORIGIN[@]}" bash -c 'exec 3<>/dev/tcp/127.0.0.1/80' 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nginx in $NET_ORIGIN does not answer; see $WORK/logs" >&2
    exit 1
}

# Ends every process in the bench's namespaces (all of them started by this run: the switches,
# the filters, nginx, a driver or curl that a failure left), then removes the namespaces, and
# with them their devices and nft tables.
net_down() {
    local ns pid left
    for ns in "${NET_MADE[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    done
    for _ in $(seq 30); do
        left=
        for ns in "${NET_MADE[@]}"; do left+=$(ip netns pids "$ns" 2>/dev/null); done
        [ -z "$left" ] && break
        sleep 0.1
    done
    for ns in "${NET_MADE[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null || true
        done
        for name in "${!LINE_INDEX[@]}"; do
            ip netns exec "$ns" nft delete table inet "zelvane_bench_line$name" 2>/dev/null || true
        done
        ip netns del "$ns" 2>/dev/null || true
    done
    NET_MADE=()
    rm -rf "$NET_DIR"
}
