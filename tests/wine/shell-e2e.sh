#!/usr/bin/env bash
# shell-e2e.sh [GTEST ARGS...]: the main window against simulated instruments under Wine.
#
#   - starts five zivra-instrument simulators on pseudo-terminals: A "Zivra Sim" and B "Zivra Sim
#     B", both device number 4711; C and D without a device number; S silent (answers nothing),
#     and links them as COM7, COM9, COM10, COM11 and COM12 of the prefix;
#   - part 1: the MainFrameE2e* tests of zivra_win_tests.exe, the main window in-process with
#     real sessions; each registers the USB devices it plugs in itself (ZIVRA_SHELL_E2E_*);
#     afterwards the prefix's registry files must not hold the account password they stored;
#   - part 2: Zivra.exe itself with A registered as USB\VID_0483&PID_5740\ZIVRASIM0001 on COM7:
#     probed at start, F5 connects, the tab strip, the status line and live traces show it,
#     Space pauses and runs, the wheel steps the time base, dragging the trigger markers sends
#     the trigger position and level, dragging CH1's zero tab stores "ZeroPos" 4711.0,
#     unplugging and plugging back in recovers the tab, and closing while it streams stops the
#     instrument and ends the process (timed from the instrument's last message; printed);
#   - removes the programs, the COM links and the registry entries again, whatever happens.
# Screenshots and logs stay in the work folder (build/shell-e2e). Exits non-zero on the first
# failed check, naming it.
#
# Environment: ZIVRA_INSTRUMENT (simulator program), ZIVRA_WIN_TESTS (see run-win-tests.sh).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

# Always a private display: another window or a window manager would change the screenshots.
if [[ ${ZIVRA_SHELL_E2E_INNER:-} != 1 ]]; then
    ZIVRA_SHELL_E2E_INNER=1 exec env -u DISPLAY "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"
# shellcheck source=SCRIPTDIR/sim-lib.sh
source "$ZIVRA_ROOT/tests/wine/sim-lib.sh"
ZIVRA_SIM_LOG_TAG=shell-e2e

exe=$ZIVRA_ROOT/build/win64/src/app/Zivra.exe
title="Zivra 2026.11.03.01"
[[ -f $exe ]] || { echo "shell-e2e: $exe not found; build the win64 preset" >&2; exit 2; }

zivra_sim_init "$ZIVRA_ROOT/build/shell-e2e" || exit 2
work=$ZIVRA_SIM_WORK
pid=""
stamper=""

fail() {
    echo "shell-e2e: FAIL: $*" >&2
    exit 1
}

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if [[ -n $stamper ]]; then
        # Its own process group (setsid): the tail and the loop go with it.
        kill -TERM -- "-$stamper" 2>/dev/null || true
        wait "$stamper" 2>/dev/null || true
    fi
    zivra_sim_cleanup
    local key
    for key in Account ZeroPos; do
        timeout 120 "$ZIVRA_WINE" reg delete "HKCU\\Software\\Zivra\\Zivra\\$key" /f >/dev/null 2>&1 || true
    done
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

zivra_wine_wait_idle
# Our own Wine server with its output in a log (see serial-e2e.sh: it takes the first terminal
# it opens as its controlling terminal and prints a dump when that hangs up).
timeout 30 wineserver -p3 >"$work/wineserver.log" 2>&1 || fail "the Wine server did not start"

zivra_com_unlink com7 com9 com10 com11 com12
zivra_usb_unregister ZIVRASIM0001

zivra_sim_start simA "$work/ttyA" --name "Zivra Sim" --device-number 4711
zivra_sim_start simB "$work/ttyB" --name "Zivra Sim B" --device-number 4711
zivra_sim_start simC "$work/ttyC" --name "Zivra Sim C" --device-number 0
zivra_sim_start simD "$work/ttyD" --name "Zivra Sim D" --device-number 0
zivra_sim_start simS "$work/ttyS" --name "Zivra Sim S" --device-number 4799 --silent
zivra_sim_wait_started simA simB simC simD simS || exit 2
zivra_com_link com7 "$work/ttyA"
zivra_com_link com9 "$work/ttyB"
zivra_com_link com10 "$work/ttyC"
zivra_com_link com11 "$work/ttyD"
zivra_com_link com12 "$work/ttyS"

# ---- part 1: the main window in-process ------------------------------------------------------

export ZIVRA_SHELL_E2E=1
secret="E2e$RANDOM$RANDOM"
export ZIVRA_SHELL_E2E_SECRET=$secret
for entry in A:COM7 B:COM9 C:COM10 D:COM11 S:COM12; do
    tag=${entry%%:*}
    export "ZIVRA_SHELL_E2E_${tag}_PORT=${entry#*:}"
    export "ZIVRA_SHELL_E2E_${tag}_COMMANDS=$(zivra_winpath "$work/sim$tag.cmd")"
    export "ZIVRA_SHELL_E2E_${tag}_EVENTS=$(zivra_winpath "$work/sim$tag.events")"
done

"$ZIVRA_ROOT/tests/wine/run-win-tests.sh" --gtest_filter='MainFrameE2e*' "$@" ||
    fail "MainFrameE2e tests (simulator events in $work/sim*.events)"

# The password went in protected: nowhere in the registry files in the clear.
zivra_wine_wait_idle
grep -q 'Account' "$WINEPREFIX/user.reg" || fail "no account key in user.reg"
if grep -rqF "$secret" "$WINEPREFIX"/*.reg; then
    fail "the account password is in the prefix's registry files in clear text"
fi
echo "shell-e2e: registry: the stored password is not in the clear"
timeout 120 "$ZIVRA_WINE" reg delete 'HKCU\Software\Zivra\Zivra\Account' /f >/dev/null 2>&1 || true
zivra_wine_wait_idle
timeout 30 wineserver -p3 >>"$work/wineserver.log" 2>&1 || fail "the Wine server did not restart"

# ---- part 2: Zivra.exe ----------------------------------------------------------------------

# Zero lines stored by an earlier run would move the markers the drags below aim at.
timeout 120 "$ZIVRA_WINE" reg delete 'HKCU\Software\Zivra\Zivra\ZeroPos' /f >/dev/null 2>&1 || true
zivra_usb_register ZIVRASIM0001 COM7 "Zivra Simulated Instrument (COM7)" || exit 2

# Every event of simulator A with the time it was seen.
stamped=$work/simA.stamped
: >"$stamped"
# shellcheck disable=SC2016  # expanded by the inner shell
setsid bash -c 'tail -n 0 -F "$1" 2>/dev/null | while IFS= read -r line; do
    printf "%s %s\n" "$EPOCHREALTIME" "$line"
done' stamp "$work/simA.events" >"$stamped" &
stamper=$!

# wait_for PATTERN SECONDS: a line of simulator A's events after the last mark matching PATTERN.
mark=0
set_mark() { mark=$(wc -l <"$stamped"); }
wait_for() {
    local pattern=$1 seconds=$2 deadline
    deadline=$((SECONDS + seconds))
    until tail -n +"$((mark + 1))" "$stamped" | grep -qF -- "$pattern"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

set_mark
start_time=$EPOCHREALTIME
"$ZIVRA_WINE" "$exe" >"$work/zivra.out" 2>&1 &
pid=$!
xid=$(zivra_find_window "$pid" '^Zivra' 60) || fail "the Zivra window did not appear"
shown_time=$EPOCHREALTIME
wait_for "IDENTIFIED" 10 || fail "the instrument was not probed"
identified=$(grep -F 'IDENTIFIED' "$stamped" | head -1 | cut -d' ' -f1)
# The window is found by polling, so it may be seen after the identification.
awk -v b="$start_time" -v s="$shown_time" -v i="$identified" 'BEGIN {
    printf "shell-e2e: Zivra.exe started; its window found after %.0f ms, the instrument identified after %.0f ms\n",
        (s - b) * 1000, (i - b) * 1000 }'

# F5 connects the listed instrument: start-up burst, trigger settings, frames.
set_mark
xdotool key --window "$xid" F5 2>/dev/null
wait_for 'RECV {"C":0,"M":6,"P":21}' 10 || fail "F5 did not connect (no trigger settings)"
wait_for 'FRAME ' 10 || fail "no frames after F5"
# The picture once the first frames are drawn (polled: the window paints as frames come).
shot=$work/connected.png
traces=0
status_text=0
underline=""
deadline=$((SECONDS + 15))
while :; do
    zivra_capture_window "$xid" "$shot"
    underline=$(zivra_pixels "$shot" 400,75)
    # Pixels of the status line's text row (y 760, x 12..600) not in the background colour.
    status_text=$(convert "$shot" -crop 589x1+12+760 +repage -format %c histogram:info:- |
        awk 'tolower($0) !~ /#0a0d10/ { sum += $1 } END { print sum + 0 }')
    # Live traces: the first channel's colour of the trace palette inside the plot.
    traces=$(convert "$shot" -crop 860x550+320+120 +repage -format %c histogram:info:- |
        awk 'tolower($0) ~ /#2196f3/ { sum += $1 } END { print sum + 0 }')
    [[ $underline == FF8C1A ]] && ((status_text > 80 && traces > 200)) && break
    ((SECONDS < deadline)) || break
    sleep 0.2
done
# The current tab's underline (orange) in the tab strip, at 96 DPI: tab 314..494, 52..76.
[[ $underline == FF8C1A ]] || fail "no current-tab underline at 400,75 (#$underline; $shot)"
((status_text > 80)) || fail "the status line looks blank ($shot)"
echo "shell-e2e: connected: tab strip and status line drawn ($shot)"
((traces > 200)) || fail "no trace in the first palette colour in the plot ($traces pixels; $shot)"
echo "shell-e2e: live traces on screen ($traces pixels of the first trace colour)"

# strip_row FILE: row 670 left of the splitter (x 0..299), where the diagnostics strip writes.
strip_row() {
    convert "$1" -crop 300x1+0+670 +repage rgb:- | md5sum
}
# The diagnostics button shows the strip above the measurement bar (y 656..684 at 96 DPI) with
# the current device's counters, and hides it again (the drags below need the plot unmoved).
diag_shot=$work/diagnostics.png
before_strip=$(strip_row "$shot")
xdotool mousemove --window "$xid" 1160 760 click 1 2>/dev/null
deadline=$((SECONDS + 10))
until zivra_capture_window "$xid" "$diag_shot" &&
    (($(convert "$diag_shot" -crop 279x1+12+670 +repage -format %c histogram:info:- |
        awk 'tolower($0) !~ /#0a0d10/ { sum += $1 } END { print sum + 0 }') > 40)); do
    ((SECONDS < deadline)) || fail "the diagnostics strip did not appear ($diag_shot)"
    sleep 0.2
done
xdotool mousemove --window "$xid" 1160 760 click 1 2>/dev/null
deadline=$((SECONDS + 10))
until zivra_capture_window "$xid" "$work/undiagnosed.png" &&
    [[ $(strip_row "$work/undiagnosed.png") == "$before_strip" ]]; do
    ((SECONDS < deadline)) || fail "the diagnostics strip did not go again ($work/undiagnosed.png)"
    sleep 0.2
done
xdotool mousemove --window "$xid" 700 300 2>/dev/null
echo "shell-e2e: the diagnostics strip shows and hides ($diag_shot)"

# Space pauses and runs again; the wheel over the waveform steps the time base.
set_mark
xdotool key --window "$xid" space 2>/dev/null
wait_for "RUNSTATE 1" 5 || fail "Space did not pause"
set_mark
xdotool key --window "$xid" space 2>/dev/null
wait_for "RUNSTATE 0" 5 || fail "Space did not run again"
set_mark
xdotool mousemove --window "$xid" 700 300 click 4 2>/dev/null
wait_for 'RECV {"C":1,"M":6,"P":12}' 5 || fail "the wheel did not step the time base"
xdotool mousemove --window "$xid" 700 300 click 5 2>/dev/null
wait_for 'RECV {"C":0,"M":6,"P":12}' 5 || fail "the wheel did not step the time base back"

# drag X1 Y1 X2 Y2: press, move in steps, release (window coordinates).
drag() {
    xdotool mousemove --window "$xid" "$1" "$2" mousedown 1 2>/dev/null
    xdotool mousemove --window "$xid" "$(((${1} + ${3}) / 2))" "$(((${2} + ${4}) / 2))" 2>/dev/null
    xdotool mousemove --window "$xid" "$3" "$4" mouseup 1 2>/dev/null
}
# At 96 DPI with the tab strip the plot spans 314..1184 x 116..675; two channels put CH1's zero
# line at 160 of 400 (y 340). The trigger position marker sits on the top edge at the middle,
# the level marker on the right edge at CH1's zero line (level 0), CH1's zero tab on the left.
set_mark
drag 749 120 532 120
wait_for 'RECV {"C":150,"M":6,"P":25}' 5 || fail "dragging the trigger position did not send 150"
set_mark
drag 1178 340 1178 270
wait_for '"M":6,"P":23,"S":0}' 5 || fail "dragging the trigger level sent nothing"
level=$(tail -n +"$((mark + 1))" "$stamped" | grep -o 'RECV {"C":-\?[0-9]*,"M":6,"P":23' | head -1 |
    sed 's/.*"C":\(-\?[0-9]*\).*/\1/')
((level >= 950 && level <= 1050)) || fail "the dragged trigger level was $level mV, not one division"
drag 330 340 330 200
echo "shell-e2e: drags sent trigger position 150 and level $level mV"

# Unplugged and plugged back in: the same tab sends its trigger settings again.
# status_line_hash: a digest of the status line's pixels as the window shows them now.
status_line_hash() {
    xwd -silent -id "$xid" | convert xwd:- -crop 1100x26+0+747 +repage rgb:- | md5sum
}
status_before=$(status_line_hash)
set_mark
zivra_sim_command simA drop
zivra_usb_unregister ZIVRASIM0001
wait_for 'DROPPED' 5 || fail "the simulator did not drop the link"
# The window has seen the link go: its status line changes (no sample rate, paused, waiting).
status_changed=0
deadline=$((SECONDS + 10))
while ((SECONDS < deadline)); do
    [[ $(status_line_hash) != "$status_before" ]] && { status_changed=1; break; }
    sleep 0.2
done
((status_changed)) || fail "the status line did not change after unplugging"
set_mark
zivra_usb_register ZIVRASIM0001 COM7 "Zivra Simulated Instrument (COM7)" || exit 2
zivra_sim_command simA serve
wait_for 'RECV {"C":0,"M":6,"P":24}' 20 || fail "the replugged instrument did not get its trigger source again"
wait_for 'RECV {"C":0,"M":6,"P":21}' 5 || fail "the replugged instrument did not get its trigger mode again"
wait_for 'FRAME ' 10 || fail "no frames after plugging back in"
echo "shell-e2e: unplugged and plugged back in: the tab recovered and sent its trigger settings"

# Closing while it streams: the instrument is paused and let go, then the process ends.
set_mark
zivra_post_close "$title" || fail "could not close the window"
zivra_wait_exit "$pid" 30 || fail "Zivra.exe did not end"
pid=""
exit_time=$EPOCHREALTIME
[[ $ZIVRA_EXIT_CODE == 0 ]] || fail "Zivra.exe exit code $ZIVRA_EXIT_CODE"
wait_for 'HOST-CLOSED' 5 || fail "the port was not closed"
paused=$(tail -n +"$((mark + 1))" "$stamped" | grep -F 'RECV {"C":1,"M":6,"P":10}' | head -1 | cut -d' ' -f1)
closed=$(tail -n +"$((mark + 1))" "$stamped" | grep -F 'HOST-CLOSED' | head -1 | cut -d' ' -f1)
[[ -n $paused ]] || fail "the instrument was not paused on close"
awk -v p="$paused" -v c="$closed" -v e="$exit_time" 'BEGIN {
    printf "shell-e2e: close while streaming: pause sent -> port closed %.0f ms, -> process ended %.0f ms\n",
        (c - p) * 1000, (e - p) * 1000 }'
# The dragged zero line of CH1 was kept for device 4711 (in DIP: (200 - 116) / 1.3975 = 60).
zivra_wine_wait_idle
zero=$(grep -A20 -F '[Software\\Zivra\\Zivra\\ZeroPos]' "$WINEPREFIX/user.reg" |
    sed -n 's/^"4711\.0"="\([0-9]*\)"$/\1/p' | head -1)
[[ -n $zero ]] || fail "no ZeroPos value 4711.0 in the registry"
((zero >= 57 && zero <= 63)) || fail "ZeroPos 4711.0 is $zero, not about 60"
echo "shell-e2e: registry: ZeroPos 4711.0 = $zero"
echo "shell-e2e: PASS"
