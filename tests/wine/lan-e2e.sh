#!/usr/bin/env bash
# lan-e2e.sh [GTEST ARGS...]: runs the Windows LAN tests (LanWin*) under Wine on loopback
# against the instrument simulator, and exits with the test program's exit code.
#
# The client binds the fixed UDP ports 1258, 6992 and 1263, so the whole run (Wine's server,
# which creates the sockets, the test program and the simulator) happens in a network namespace
# of its own with only a loopback interface: nothing clashes with other programs or test runs,
# and no datagram leaves it. The simulator serves UDP on a free loopback port and sends beacons
# to 127.0.0.1:1258; ZIVRA_E2E_LAN_PORT tells the tests its port. Needs root (ip netns).
#
# Environment: ZIVRA_INSTRUMENT (simulator program; default: the native-asan build, built when
# missing), ZIVRA_E2E_DIR (work folder; default build/sim), ZIVRA_WIN_TESTS (see run-win-tests.sh).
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
    ip netns add "$ns"
    # shellcheck disable=SC2064  # the name is fixed now
    trap "ip netns delete '$ns' 2>/dev/null || true" EXIT
    ip -n "$ns" link set lo up
    set +e
    ZIVRA_LAN_E2E_NS=$ns ip netns exec "$ns" "${BASH_SOURCE[0]}" "$@"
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

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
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

export ZIVRA_E2E_LAN_PORT=$port
set +e
"$ZIVRA_ROOT/tests/wine/run-win-tests.sh" --gtest_filter='LanWin*' "$@"
rc=$?
set -e
if ((rc != 0)); then
    log "tests failed ($rc); simulator events in $events"
fi
exit "$rc"
