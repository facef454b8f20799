#!/usr/bin/env bash
# serial-e2e.sh [GTEST ARGS...]: runs the Windows serial end-to-end tests (SerialE2e*) under Wine
# against simulated instruments, and exits with the test program's exit code.
#
#   - starts three zivra-instrument simulators (A "Zivra Sim", B "Zivra Sim B", C "Zivra Sim C")
#     on pseudo-terminals with stable links <dir>/ttyZIVRA0..2, each reading its commands from a
#     FIFO (<dir>/simA.cmd ...) and writing its events to <dir>/simA.events ...;
#   - lets a small Perl program hold simulator C's terminal in exclusive mode (a busy port);
#   - maps COM7 -> A, COM9 -> B and COM8 -> C (busy) in the prefix's dosdevices;
#   - registers the USB device USB\VID_0483&PID_5740\ZIVRASIM0001 (Ports class, a friendly
#     name, Device Parameters\PortName = COM7) in the prefix's registry;
#   - runs tests/wine/run-win-tests.sh --gtest_filter='SerialE2e*' with ZIVRA_E2E_* variables that
#     tell the tests the instance ID, the port names and the simulators' command and event files;
#   - removes the programs, the COM links and the registry entry again, whatever happens.
# As root it runs itself without CAP_SYS_ADMIN (see below). Needs no other privileges.
#
# Environment: ZIVRA_INSTRUMENT (simulator program; default: the native-asan build, built when
# missing), ZIVRA_E2E_DIR (work folder; default build/sim), ZIVRA_WIN_TESTS (see run-win-tests.sh).
# Extra arguments go to the test program (a --gtest_filter given there replaces the default).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

# The busy-port test relies on a terminal's exclusive mode (TIOCEXCL), which CAP_SYS_ADMIN
# passes; as root, the whole run (Wine's server, which opens the devices, included) goes
# without that capability.
capeff=$(awk '/^CapEff:/ {print $2}' /proc/self/status)
if (((16#$capeff >> 21) & 1)) && setpriv --bounding-set=-sys_admin true 2>/dev/null; then
    exec setpriv --bounding-set=-sys_admin -- "${BASH_SOURCE[0]}" "$@"
fi

# Wine needs a display for its desktop process; one private Xvfb serves the whole run.
if [[ -z ${DISPLAY:-} ]]; then
    exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"

work=${ZIVRA_E2E_DIR:-$ZIVRA_ROOT/build/sim}
mkdir -p "$work"
work=$(cd "$work" && pwd)

instance='USB\VID_0483&PID_5740\ZIVRASIM0001'
device_key='HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_0483&PID_5740'
friendly='Zivra Simulated Instrument (COM7)'
ports_class='{4D36E978-E325-11CE-BFC1-08002BE10318}'
dosdevices=$WINEPREFIX/dosdevices
com_links=(com7 com8 com9)

# Windows path of a Unix path through Wine's Z: drive (z: -> / in every prefix).
winpath() {
    local p=${1//\//\\}
    printf 'Z:%s' "$p"
}

log() { echo "serial-e2e: $*" >&2; }

# One run per work folder at a time: the COM numbers and the registry entry are fixed.
exec {lock_fd}>"$work/.lock"
if ! flock -w 600 "$lock_fd"; then
    log "another run holds $work/.lock"
    exit 2
fi

sim=${ZIVRA_INSTRUMENT:-$ZIVRA_ROOT/build/native-asan/tools/instrument-sim/zivra-instrument}
if [[ ! -x $sim ]]; then
    if [[ -n ${ZIVRA_INSTRUMENT:-} ]]; then
        log "ZIVRA_INSTRUMENT=$sim is not an executable"
        exit 2
    fi
    log "building the simulator (native-asan)"
    (cd "$ZIVRA_ROOT" && cmake --preset native-asan >/dev/null &&
        cmake --build --preset native-asan --target zivra-instrument -j8 >/dev/null)
fi

sim_pids=()
cmd_fds=()
holder_pid=""

# Removes our COM link NAME when it points into the work folder (another link is left alone).
remove_com_link() {
    local link=$dosdevices/$1 target
    if [[ -L $link ]]; then
        target=$(readlink "$link")
        if [[ $target == "$work"/* ]]; then
            rm -f "$link"
        fi
    fi
}

remove_registry_entry() {
    # Our instance key; the device key too when nothing else is registered under it.
    timeout 120 "$ZIVRA_WINE" reg delete "$device_key\\ZIVRASIM0001" /f >/dev/null 2>&1 || true
    local sub
    # shellcheck disable=SC1003  # backslashes of a registry path, no quote escaping
    sub=$(timeout 120 "$ZIVRA_WINE" reg query "$device_key" 2>/dev/null | tr -d '\r' |
        grep -ci '^HKEY_LOCAL_MACHINE\\.*\\VID_0483&PID_5740\\' || true)
    if [[ $sub == 0 ]]; then
        timeout 120 "$ZIVRA_WINE" reg delete "$device_key" /f >/dev/null 2>&1 || true
    fi
}

# shellcheck disable=SC2317  # called by cleanup
stop_holder() {
    if [[ -n $holder_pid ]]; then
        kill -TERM "$holder_pid" 2>/dev/null || true
        wait "$holder_pid" 2>/dev/null || true
        holder_pid=""
    fi
}

# shellcheck disable=SC2317  # called by cleanup
stop_simulators() {
    local fd pid
    for fd in "${cmd_fds[@]}"; do
        { echo quit >&"$fd"; } 2>/dev/null || true
    done
    for pid in "${sim_pids[@]}"; do
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for fd in "${cmd_fds[@]}"; do
        exec {fd}>&-
    done
    sim_pids=()
    cmd_fds=()
}

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    stop_holder
    stop_simulators
    for name in "${com_links[@]}"; do
        remove_com_link "$name"
    done
    remove_registry_entry
    rm -f "$work/simA.cmd" "$work/simB.cmd" "$work/simC.cmd" "$work/zivra-sim.reg"
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A Wine server still running from an earlier program would open the ports with its own
# privileges (and print where we do not look); let it end first.
zivra_wine_wait_idle

# Our own Wine server, its output kept in a log: it opens the instruments' terminals and, being
# a session leader without a terminal, takes the first as its controlling terminal, whose
# hang-up (an instrument dropping off) makes it print a dump of its objects.
if ! timeout 30 wineserver -p3 >"$work/wineserver.log" 2>&1; then
    log "starting the Wine server failed:"
    cat "$work/wineserver.log" >&2 || true
    exit 2
fi

# Leftovers of a run that was killed hard.
for name in "${com_links[@]}"; do
    remove_com_link "$name"
done
remove_registry_entry
for name in "${com_links[@]}"; do
    if [[ -e $dosdevices/$name || -L $dosdevices/$name ]]; then
        log "$dosdevices/$name exists and is not ours; not touching it"
        exit 2
    fi
done

# start_simulator TAG LINK ARGS...: simulator reading TAG.cmd, writing TAG.events.
start_simulator() {
    local tag=$1 link=$2
    shift 2
    local fifo=$work/$tag.cmd events=$work/$tag.events fd
    rm -f "$fifo" "$link"
    mkfifo "$fifo"
    # Held open read-write for the whole run: the simulator never sees end of input when a test
    # closes its own writing end, and the open does not wait for a reader.
    exec {fd}<>"$fifo"
    cmd_fds+=("$fd")
    : >"$events"
    "$sim" --verbose --link "$link" "$@" <"$fifo" >"$events" 2>&1 &
    sim_pids+=("$!")
}

start_simulator simA "$work/ttyZIVRA0"
start_simulator simB "$work/ttyZIVRA1" --name "Zivra Sim B" --device-number 4712
start_simulator simC "$work/ttyZIVRA2" --name "Zivra Sim C" --device-number 4713

deadline=$((SECONDS + 30))
for tag in simA simB simC; do
    until grep -q '^PTY ' "$work/$tag.events" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            log "$tag did not start; its output:"
            cat "$work/$tag.events" >&2 || true
            exit 2
        fi
        sleep 0.05
    done
done

# Another program holds simulator C's terminal in exclusive mode: COM8 is busy.
# shellcheck disable=SC2016  # Perl code, expanded by Perl
holder='
my $tty = shift;
open(my $t, "+<", $tty) or die "open $tty: $!\n";
my $excl = eval { require "sys/ioctl.ph"; TIOCEXCL() } // 0x540C;
ioctl($t, $excl, 0) or die "TIOCEXCL: $!\n";
$| = 1;
print "HOLDING\n";
sleep 3600 while 1;
'
perl -e "$holder" "$work/ttyZIVRA2" >"$work/holder.out" 2>&1 </dev/null &
holder_pid=$!
until grep -q '^HOLDING' "$work/holder.out" 2>/dev/null; do
    if ! kill -0 "$holder_pid" 2>/dev/null || ((SECONDS >= deadline)); then
        log "the terminal holder did not start:"
        cat "$work/holder.out" >&2 || true
        exit 2
    fi
    sleep 0.05
done
if (exec 9<>"$work/ttyZIVRA2") 2>/dev/null; then
    log "the held terminal can still be opened: exclusive mode does not hold here"
    exit 2
fi

ln -s "$work/ttyZIVRA0" "$dosdevices/com7"
ln -s "$work/ttyZIVRA2" "$dosdevices/com8"
ln -s "$work/ttyZIVRA1" "$dosdevices/com9"

cat >"$work/zivra-sim.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0483&PID_5740\\ZIVRASIM0001]
"ClassGUID"="$ports_class"
"Class"="Ports"
"DeviceDesc"="Zivra Simulated Instrument"
"FriendlyName"="$friendly"
"Mfg"="Zivra"

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0483&PID_5740\\ZIVRASIM0001\\Device Parameters]
"PortName"="COM7"
EOF
if ! timeout 120 "$ZIVRA_WINE" regedit /S "$(winpath "$work/zivra-sim.reg")"; then
    log "importing $work/zivra-sim.reg failed"
    exit 2
fi

export ZIVRA_E2E_INSTANCE=$instance
export ZIVRA_E2E_FRIENDLY_NAME=$friendly
export ZIVRA_E2E_PORT=COM7
export ZIVRA_E2E_ALT_PORT=COM9
export ZIVRA_E2E_STALE_PORT=COM5
export ZIVRA_E2E_BUSY_PORT=COM8
ZIVRA_E2E_SIM_COMMANDS=$(winpath "$work/simA.cmd")
ZIVRA_E2E_SIM_EVENTS=$(winpath "$work/simA.events")
ZIVRA_E2E_ALT_SIM_COMMANDS=$(winpath "$work/simB.cmd")
ZIVRA_E2E_ALT_SIM_EVENTS=$(winpath "$work/simB.events")
export ZIVRA_E2E_SIM_COMMANDS ZIVRA_E2E_SIM_EVENTS ZIVRA_E2E_ALT_SIM_COMMANDS ZIVRA_E2E_ALT_SIM_EVENTS

set +e
"$ZIVRA_ROOT/tests/wine/run-win-tests.sh" --gtest_filter='SerialE2e*' "$@"
rc=$?
set -e
if ((rc != 0)); then
    log "tests failed ($rc); simulator events in $work/simA.events and $work/simB.events"
fi
exit "$rc"
