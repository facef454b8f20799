#!/usr/bin/env bash
# lan-e2e.sh [GTEST ARGS...]: runs the Windows LAN tests (LanWin*) under Wine against
# instrument simulators, and exits with the test program's exit code.
#
# The client binds the fixed UDP ports 1258, 6992 and 1263, so the whole run (Wine's server,
# which creates the sockets, and the test program) happens in a network namespace of its own:
# nothing clashes with other programs or test runs, and no datagram leaves the namespaces made
# here. Simulator A serves UDP on a free loopback port and sends beacons to 127.0.0.1:1258
# (ZIVRA_E2E_LAN_PORT tells the tests its port); simulator B ("Net Sim B", 4712) is a LAN
# instrument on port 1258 of a second namespace, 10.77.0.2 on a veth pair with the client's
# 10.77.0.1, beaconing to 10.77.0.1:1258 (ZIVRA_E2E_LAN_FRAME_HOST: the main window's test);
# simulator C ("Net Sim C", 4713) at 10.77.0.4 of that namespace sends no beacons and is known
# only to the rendezvous server simulator at 10.77.0.3 as a cloud instrument
# (ZIVRA_RENDEZVOUS_SERVERS points the window there; ZIVRA_E2E_CLOUD_HOST names its address).
# The cloud attempt gets an instrument of its own, so it depends on nothing the LAN test left
# behind. After the tests, B must have been paused by the closing window: its tab's stop
# sequence goes out before the window's endpoint stops.
# Needs root (ip netns).
#
# Environment: ZIVRA_INSTRUMENT and ZIVRA_RENDEZVOUS (simulator programs; default: the
# native-asan builds, built when missing), ZIVRA_E2E_DIR (work folder; default build/sim), ZIVRA_WIN_TESTS (see run-win-tests.sh).
# Extra arguments go to the test program (a --gtest_filter given there replaces the default).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT
log() { echo "lan-e2e: $*" >&2; }

work=${ZIVRA_E2E_DIR:-$ZIVRA_ROOT/build/sim}
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [[ -z ${ZIVRA_LAN_E2E_NS:-} ]]; then
    if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null; then
        log "needs root and the ip program (network namespaces)"
        exit 2
    fi
    # One display for Wine, outside the namespace (it is reached through its socket file).
    if [[ -z ${DISPLAY:-} ]]; then
        exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
    fi
    # shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
    source "$ZIVRA_ROOT/scripts/wine-env.sh"
    # One run per work folder at a time; the prefix's Wine server must be started afresh inside
    # the namespace, so a running one is let end first.
    exec {lock_fd}>"$work/.lan-lock"
    if ! flock -w 600 "$lock_fd"; then
        log "another run holds $work/.lan-lock"
        exit 2
    fi
    zivra_wine_wait_idle
    ns="zvw$$-lan"
    devns="zvw$$-dev"
    ip netns add "$ns"
    # shellcheck disable=SC2064  # the names are fixed now
    trap "ip netns delete '$ns' 2>/dev/null || true; ip netns delete '$devns' 2>/dev/null || true" EXIT
    ip netns add "$devns"
    ip -n "$ns" link set lo up
    ip -n "$devns" link set lo up
    ip link add eth0 netns "$ns" type veth peer name eth0 netns "$devns"
    ip -n "$ns" addr add 10.77.0.1/24 dev eth0
    ip -n "$devns" addr add 10.77.0.2/24 dev eth0
    ip -n "$devns" addr add 10.77.0.3/24 dev eth0
    ip -n "$devns" addr add 10.77.0.4/24 dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$devns" link set eth0 up
    set +e
    ZIVRA_LAN_E2E_NS=$ns ZIVRA_LAN_E2E_DEVNS=$devns ip netns exec "$ns" "${BASH_SOURCE[0]}" "$@"
    rc=$?
    set -e
    exit "$rc"
fi

# Inside the namespace from here on.
# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"

sim=${ZIVRA_INSTRUMENT:-$ZIVRA_ROOT/build/native-asan/tools/instrument-sim/zivra-instrument}
if [[ ! -x $sim ]]; then
    if [[ -n ${ZIVRA_INSTRUMENT:-} ]]; then
        log "ZIVRA_INSTRUMENT=$sim is not an executable"
        exit 2
    fi
    log "building the simulator (native-asan)"
    (cd "$ZIVRA_ROOT" && cmake --preset native-asan >/dev/null &&
        cmake --build --preset native-asan --target zivra-instrument -j3 >/dev/null)
fi

events=$work/lan-sim.events
: >"$events"
"$sim" --no-pty --no-stdin --udp 0 --udp-host 127.0.0.1 --beacon 127.0.0.1:1258 \
    --beacon-interval-ms 200 --name "Net Sim" --fps 25 >"$events" 2>&1 &
sim_pid=$!
events_b=$work/lan-sim-b.events
: >"$events_b"
ip netns exec "$ZIVRA_LAN_E2E_DEVNS" "$sim" --no-pty --no-stdin --udp 1258 --udp-host 10.77.0.2 \
    --beacon 10.77.0.1:1258 --beacon-interval-ms 300 --device-number 4712 --name "Net Sim B" \
    --fps 25 >"$events_b" 2>&1 &
sim_b_pid=$!
events_c=$work/lan-sim-c.events
: >"$events_c"
ip netns exec "$ZIVRA_LAN_E2E_DEVNS" "$sim" --no-pty --no-stdin --udp 1258 --udp-host 10.77.0.4 \
    --device-number 4713 --name "Net Sim C" --fps 25 >"$events_c" 2>&1 &
sim_c_pid=$!
server=${ZIVRA_RENDEZVOUS:-$ZIVRA_ROOT/build/native-asan/tools/rendezvous-sim/zivra-rendezvous}
if [[ ! -x $server ]]; then
    log "building the rendezvous server simulator (native-asan)"
    (cd "$ZIVRA_ROOT" && cmake --build --preset native-asan --target zivra-rendezvous -j3 >/dev/null)
fi
events_rv=$work/lan-rendezvous.events
: >"$events_rv"
ip netns exec "$ZIVRA_LAN_E2E_DEVNS" "$server" --no-stdin --host 10.77.0.3 \
    --device 4713=10.77.0.4:1258 >"$events_rv" 2>&1 &
server_pid=$!

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    kill -TERM "$sim_pid" "$sim_b_pid" "$sim_c_pid" "$server_pid" 2>/dev/null || true
    wait "$sim_pid" "$sim_b_pid" "$sim_c_pid" "$server_pid" 2>/dev/null || true
    # The namespace's Wine server must end before the namespace goes.
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

deadline=$((SECONDS + 30))
until port=$(sed -n 's/^UDP \([0-9]*\)$/\1/p' "$events" | head -n1) && [[ -n $port ]]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$sim_pid" 2>/dev/null; then
        log "the simulator did not start; its output:"
        cat "$events" >&2 || true
        exit 2
    fi
    sleep 0.05
done

until grep -q '^UDP 1258$' "$events_b" 2>/dev/null; do
    if ((SECONDS >= deadline)) || ! kill -0 "$sim_b_pid" 2>/dev/null; then
        log "simulator B did not start; its output:"
        cat "$events_b" >&2 || true
        exit 2
    fi
    sleep 0.05
done

until grep -q '^UDP 1258$' "$events_c" 2>/dev/null; do
    if ((SECONDS >= deadline)) || ! kill -0 "$sim_c_pid" 2>/dev/null; then
        log "simulator C did not start; its output:"
        cat "$events_c" >&2 || true
        exit 2
    fi
    sleep 0.05
done

until grep -q '^UDP 1258$' "$events_rv" 2>/dev/null; do
    if ((SECONDS >= deadline)) || ! kill -0 "$server_pid" 2>/dev/null; then
        log "the rendezvous server simulator did not start; its output:"
        cat "$events_rv" >&2 || true
        exit 2
    fi
    sleep 0.05
done

export ZIVRA_E2E_LAN_PORT=$port
export ZIVRA_RENDEZVOUS_SERVERS=10.77.0.3:1258
export ZIVRA_E2E_LAN_FRAME_HOST=10.77.0.2
export ZIVRA_E2E_CLOUD_HOST=10.77.0.4
set +e
"$ZIVRA_ROOT/tests/wine/run-win-tests.sh" --gtest_filter='LanWin*' "$@"
rc=$?
set -e
if ((rc != 0)); then
    log "tests failed ($rc); simulator events in $events, $events_b and $events_c"
    exit "$rc"
fi
# The window that streamed from B is gone: its last run state must be the pause.
deadline=$((SECONDS + 5))
until [[ $(grep '^UDP-RUNSTATE ' "$events_b" | tail -n1) == "UDP-RUNSTATE 1" ]]; do
    if ((SECONDS >= deadline)); then
        log "the closed window left instrument B streaming (events in $events_b)"
        exit 1
    fi
    sleep 0.05
done
log "the closed window paused instrument B"
exit 0
