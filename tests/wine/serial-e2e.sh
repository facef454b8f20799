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

# shellcheck source=SCRIPTDIR/sim-lib.sh
source "$ZIVRA_ROOT/tests/wine/sim-lib.sh"
ZIVRA_SIM_LOG_TAG=serial-e2e

zivra_sim_init "${ZIVRA_E2E_DIR:-$ZIVRA_ROOT/build/sim}" || exit 2
work=$ZIVRA_SIM_WORK
friendly='Zivra Simulated Instrument (COM7)'
holder_pid=""

# shellcheck disable=SC2317  # called by cleanup
stop_holder() {
    if [[ -n $holder_pid ]]; then
        kill -TERM "$holder_pid" 2>/dev/null || true
        wait "$holder_pid" 2>/dev/null || true
        holder_pid=""
    fi
}

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    stop_holder
    zivra_sim_cleanup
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
    zivra_sim_log "starting the Wine server failed:"
    cat "$work/wineserver.log" >&2 || true
    exit 2
fi

# Leftovers of a run that was killed hard.
zivra_com_unlink com7 com8 com9
zivra_usb_unregister ZIVRASIM0001

zivra_sim_start simA "$work/ttyZIVRA0"
zivra_sim_start simB "$work/ttyZIVRA1" --name "Zivra Sim B" --device-number 4712
zivra_sim_start simC "$work/ttyZIVRA2" --name "Zivra Sim C" --device-number 4713
zivra_sim_wait_started simA simB simC || exit 2
deadline=$((SECONDS + 30))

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
        zivra_sim_log "the terminal holder did not start:"
        cat "$work/holder.out" >&2 || true
        exit 2
    fi
    sleep 0.05
done
if (exec 9<>"$work/ttyZIVRA2") 2>/dev/null; then
    zivra_sim_log "the held terminal can still be opened: exclusive mode does not hold here"
    exit 2
fi

zivra_com_link com7 "$work/ttyZIVRA0" || exit 2
zivra_com_link com8 "$work/ttyZIVRA2" || exit 2
zivra_com_link com9 "$work/ttyZIVRA1" || exit 2
zivra_usb_register ZIVRASIM0001 COM7 "$friendly" || exit 2

instance='USB\VID_0483&PID_5740\ZIVRASIM0001'
export ZIVRA_E2E_INSTANCE=$instance
export ZIVRA_E2E_FRIENDLY_NAME=$friendly
export ZIVRA_E2E_PORT=COM7
export ZIVRA_E2E_ALT_PORT=COM9
export ZIVRA_E2E_STALE_PORT=COM5
export ZIVRA_E2E_BUSY_PORT=COM8
ZIVRA_E2E_SIM_COMMANDS=$(zivra_winpath "$work/simA.cmd")
ZIVRA_E2E_SIM_EVENTS=$(zivra_winpath "$work/simA.events")
ZIVRA_E2E_ALT_SIM_COMMANDS=$(zivra_winpath "$work/simB.cmd")
ZIVRA_E2E_ALT_SIM_EVENTS=$(zivra_winpath "$work/simB.events")
export ZIVRA_E2E_SIM_COMMANDS ZIVRA_E2E_SIM_EVENTS ZIVRA_E2E_ALT_SIM_COMMANDS ZIVRA_E2E_ALT_SIM_EVENTS

set +e
"$ZIVRA_ROOT/tests/wine/run-win-tests.sh" --gtest_filter='SerialE2e*' "$@"
rc=$?
set -e
if ((rc != 0)); then
    zivra_sim_log "tests failed ($rc); simulator events in $work/simA.events and $work/simB.events"
fi
exit "$rc"
