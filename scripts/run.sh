#!/usr/bin/env bash
# run.sh: the main job. Installs what is missing (install-deps.sh), builds the native tools and
# the Windows program, then shows a simulated instrument end to end:
#   1. starts zivra-instrument (a two-channel oscilloscope: sine on CH1, square on CH2) on a
#      pseudo-terminal with the stable name build/run/ttyZIVRA0;
#   2. asks it through the native zivra-cli: identity, channels and ranges, then a capture of
#      live frames with a sketch of each waveform, then the measurements of the CH2 square,
#      then a CSV recording of CH1 and the summary of the file loaded back;
#   3. maps the same port to COM5 in the Wine prefix and captures through zivra-cli.exe, the
#      Windows build of the same core and serial link;
#   4. registers the instrument in the Wine prefix as the USB device it is (vendor 0483, product
#      5740, PortName COM5), starts Zivra.exe, which probes and lists it, double-clicks its row in
#      the device list to connect it, and saves a screenshot of the live waveforms once the
#      picture has settled
#      (build/artifacts/zivra-run.png; the path is printed).
#
# Without DISPLAY everything runs on a private Xvfb and Zivra is closed (WM_CLOSE) after the
# screenshot; the script then exits with the program's exit code. With DISPLAY the program stays
# open on that display until the user closes it.
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZIVRA_ROOT

if [[ ${ZIVRA_RUN_INNER:-} != 1 ]]; then
    "$ZIVRA_ROOT/scripts/install-deps.sh"
    cd "$ZIVRA_ROOT"
    cmake --preset native-asan >/dev/null
    cmake --build --preset native-asan -j"$(nproc)" --target zivra-instrument zivra-cli
    cmake --preset win64 >/dev/null
    cmake --build --preset win64 -j"$(nproc)"
    ZIVRA_RUN_INNER=1 exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

title="Zivra 2026.11.03.01"
exe="$ZIVRA_ROOT/build/win64/src/app/Zivra.exe"
cli="$ZIVRA_ROOT/build/native-asan/src/cli/zivra-cli"
cli_exe="$ZIVRA_ROOT/build/win64/src/cli/zivra-cli.exe"
sim="$ZIVRA_ROOT/build/native-asan/tools/instrument-sim/zivra-instrument"
shot="$ZIVRA_ROOT/build/artifacts/zivra-run.png"
work="$ZIVRA_ROOT/build/run"
port="$work/ttyZIVRA0"
private=${ZIVRA_PRIVATE_XVFB:-0}

# shellcheck source=SCRIPTDIR/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"
# shellcheck source=SCRIPTDIR/../tests/wine/sim-lib.sh
source "$ZIVRA_ROOT/tests/wine/sim-lib.sh"
ZIVRA_SIM_LOG_TAG=run

mkdir -p "$(dirname "$shot")"
zivra_sim_init "$work" || exit 1
sim_pid=""
pid=""
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    if [[ -n $sim_pid ]]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    zivra_sim_cleanup
    if [[ $private == 1 ]]; then
        if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
        zivra_wine_wait_idle
    fi
    exit "$rc"
}
trap cleanup EXIT

echo "run: starting the simulated instrument on $port"
"$sim" --no-stdin --link "$port" --name "Zivra 演示示波器" --channels 2 >"$work/instrument.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [[ -e $port ]] && break
    sleep 0.1
done
[[ -e $port ]] || { echo "run: the simulator did not come up (see $work/instrument.log)" >&2; exit 1; }

echo
echo "run: zivra-cli info $port"
"$cli" info "$port"
echo
echo "run: zivra-cli capture $port --frames 3"
"$cli" capture "$port" --frames 3
echo
echo "run: zivra-cli measure $port --channel 2"
"$cli" measure "$port" --channel 2

echo
echo "run: zivra-cli record $port --frames 5 --out $work/records, then load the file"
record_out=$("$cli" record "$port" --frames 5 --out "$work/records")
echo "$record_out"
"$cli" load "$(sed -n 's/^File: *//p' <<<"$record_out")"

echo
echo "run: the same instrument as COM5 in Wine: zivra-cli.exe capture COM5"
zivra_com_unlink com5
zivra_com_link com5 "$port" || exit 1
"$ZIVRA_WINE" "$cli_exe" capture COM5 --frames 2 2>&1 | tr -d '\r'

echo
echo "run: the instrument as the USB device it is (COM5) in the Wine prefix"
zivra_usb_unregister ZIVRARUN0001
zivra_usb_register ZIVRARUN0001 COM5 "Zivra 演示示波器 (COM5)" || exit 1

# wait_log PATTERN: a new line of the simulator's events (after the mark) within 15 s.
log_mark=0
wait_log() {
    local deadline=$((SECONDS + 15))
    until tail -n +"$((log_mark + 1))" "$work/instrument.log" | grep -q "$1"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

echo "run: starting $exe on display $DISPLAY"
log_mark=$(wc -l <"$work/instrument.log")
"$ZIVRA_WINE" "$exe" &
pid=$!

xid=$(zivra_find_window "$pid" '^Zivra' 60) || {
    echo "run: the Zivra window did not appear" >&2
    exit 1
}
# The window probes the instrument at start and lists it in the left panel's device card (its
# first row, 54 pixels below the panel's top at 48, with a green dot at x 16 once it is online);
# a double click on the row connects it.
wait_log '^IDENTIFIED' || echo "run: the instrument was not probed (see $work/instrument.log)" >&2
row_y=$((48 + 54))
deadline=$((SECONDS + 15))
until zivra_capture_window "$xid" "$work/listed.png" &&
    [[ $(zivra_pixels "$work/listed.png" 16,$row_y) == 4CAF50 ]]; do
    if ((SECONDS >= deadline)); then
        echo "run: the instrument did not appear in the device list" >&2
        break
    fi
    sleep 0.2
done
log_mark=$(wc -l <"$work/instrument.log")
xdotool mousemove --window "$xid" 150 "$row_y" click --repeat 2 --delay 80 1 2>/dev/null
wait_log '^RUNSTATE 0' || echo "run: the instrument did not start streaming" >&2
# The status line counts the frames on the window's one-second tick: until then it reads
# "等待". The picture waits for the line to change (at most 3 s).
status_line() { xwd -silent -id "$xid" | convert xwd:- -crop 1100x26+0+747 +repage rgb:- | md5sum; }
first_status=$(status_line)
status_deadline=$((SECONDS + 3))
while [[ $(status_line) == "$first_status" ]] && ((SECONDS < status_deadline)); do
    sleep 0.2
done
zivra_capture_settled "$xid" "$shot"
echo "run: screenshot of the main window: $shot"

if [[ $private == 1 ]]; then
    zivra_post_close "$title"
    zivra_wait_exit "$pid" 30
    pid=""
    echo "run: Zivra.exe closed, exit code $ZIVRA_EXIT_CODE"
    exit "$ZIVRA_EXIT_CODE"
fi

echo "run: Zivra is running; close its window to end"
rc=0
wait "$pid" || rc=$?
pid=""
echo "run: Zivra.exe ended, exit code $rc"
exit "$rc"
