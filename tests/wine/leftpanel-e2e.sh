#!/usr/bin/env bash
# leftpanel-e2e.sh: the left panel of Zivra.exe against a simulated instrument under Wine.
#
# Starts one zivra-instrument ("Zivra Sim", device number 4711, CH1 sine, CH2 1 kHz square at
# 30 % duty) behind COM7, registered as the USB device ZIVRASIM0002, then drives Zivra.exe with
# the mouse and keyboard (xdotool) on a private Xvfb and checks what the instrument receives
# (its log of received messages), what the screen shows (screenshot pixels) and the files made:
#   - the device list shows the instrument; a double click on its row connects it;
#   - range "＋"/"−" send the range steps and the trace's height changes;
#   - the channel chip hides and shows the channel's trace;
#   - trigger mode, edge and source send their Set messages;
#   - PWM, peak-to-peak and mean put four cards into the measurement bar;
#   - time cursors appear on the plot;
#   - an upper limit below the signal's peak turns its row red and the view's band blinks;
#   - the record folder is chosen in the folder browser (typed into its edit field), 3 s are
#     recorded and stopped, the file is loaded through the open dialog, browsed with the arrow
#     keys and zoomed with Up/Down;
#   - an A-B synthesized channel and an XY channel are added and drawn;
#   - a file that is not a recording gets the loader's warning and changes nothing.
# Coordinates are those of the layout at 96 DPI (the panel's own geometry is tested natively).
# Screenshots and logs stay in build/leftpanel-e2e. Exits non-zero on the first failed check.
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

if [[ ${ZIVRA_LEFTPANEL_E2E_INNER:-} != 1 ]]; then
    ZIVRA_LEFTPANEL_E2E_INNER=1 exec env -u DISPLAY "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"
# shellcheck source=SCRIPTDIR/sim-lib.sh
source "$ZIVRA_ROOT/tests/wine/sim-lib.sh"
ZIVRA_SIM_LOG_TAG=leftpanel-e2e

exe=$ZIVRA_ROOT/build/win64/src/app/Zivra.exe
[[ -f $exe ]] || { echo "leftpanel-e2e: $exe not found; build the win64 preset" >&2; exit 2; }

zivra_sim_init "$ZIVRA_ROOT/build/leftpanel-e2e" || exit 2
work=$ZIVRA_SIM_WORK
pid=""
stamper=""

fail() {
    echo "leftpanel-e2e: FAIL: $*" >&2
    exit 1
}
note() { echo "leftpanel-e2e: $*"; }

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if [[ -n $stamper ]]; then
        kill -TERM -- "-$stamper" 2>/dev/null || true
        wait "$stamper" 2>/dev/null || true
    fi
    zivra_sim_cleanup
    timeout 120 "$ZIVRA_WINE" reg delete 'HKCU\Software\Zivra\Zivra\Settings' /v RecordDir /f >/dev/null 2>&1 || true
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

zivra_wine_wait_idle
timeout 30 wineserver -p3 >"$work/wineserver.log" 2>&1 || fail "the Wine server did not start"

zivra_com_unlink com7
zivra_usb_unregister ZIVRASIM0002
rm -rf "$work/records" "$work"/*.png
mkdir -p "$work/records"

zivra_sim_start sim "$work/tty" --name "Zivra Sim" --device-number 4711
zivra_sim_wait_started sim || exit 2
zivra_com_link com7 "$work/tty"
zivra_usb_register ZIVRASIM0002 COM7 "Zivra Simulated Instrument (COM7)" || exit 2

# Every event of the simulator with the time it was seen.
stamped=$work/sim.stamped
: >"$stamped"
# shellcheck disable=SC2016  # expanded by the inner shell
setsid bash -c 'tail -n 0 -F "$1" 2>/dev/null | while IFS= read -r line; do
    printf "%s %s\n" "$EPOCHREALTIME" "$line"
done' stamp "$work/sim.events" >"$stamped" &
stamper=$!

mark=0
set_mark() { mark=$(wc -l <"$stamped"); }
# wait_for PATTERN SECONDS: a simulator event after the last mark containing PATTERN.
wait_for() {
    local pattern=$1 seconds=$2 deadline
    deadline=$((SECONDS + seconds))
    until tail -n +"$((mark + 1))" "$stamped" | grep -qF -- "$pattern"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
# expect_set PARAM VALUE SUB WHAT: the instrument received Set PARAM with VALUE (and SUB).
expect_set() {
    local message
    if [[ $3 == - ]]; then
        message="RECV {\"C\":$2,\"M\":6,\"P\":$1}"
    else
        message="RECV {\"C\":$2,\"M\":6,\"P\":$1,\"S\":$3}"
    fi
    wait_for "$message" 5 || fail "$4: the instrument did not receive $message"
}

# ---- the window and the panel's geometry -----------------------------------------------------

"$ZIVRA_WINE" "$exe" >"$work/zivra.out" 2>&1 &
pid=$!
xid=$(zivra_find_window "$pid" '^Zivra' 60) || fail "the Zivra window did not appear"
geometry=$(xdotool getwindowgeometry --shell "$xid")
win_h=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
# At 96 DPI: the top bar is 48 high, the measurement bar 64 and the status line 26; the panel is
# 300 wide and its cards 294.
panel_top=48
panel_h=$((win_h - 48 - 64 - 26))
offset=0

click() { xdotool mousemove --window "$xid" "$1" "$2" click 1 2>/dev/null; }
# scroll_to Y: scrolls the panel (48 pixels a notch) so that the content line Y lies within it,
# to a whole number of notches no further than max_offset; the offset is kept in $offset.
max_offset=0
scroll_to() {
    local y=$1 target=0 step
    if ((y > panel_h - 40)); then
        target=$((((y - panel_h + 40 + 47) / 48) * 48))
    fi
    while ((target > max_offset)); do target=$((target - 48)); done
    ((target >= 0)) || target=0
    xdotool mousemove --window "$xid" 150 $((panel_top + 10)) 2>/dev/null
    while ((offset != target)); do
        if ((offset < target)); then
            step=5
            offset=$((offset + 48))
        else
            step=4
            offset=$((offset - 48))
        fi
        xdotool click "$step" 2>/dev/null
    done
}
# panel_click X Y: clicks the content point X,Y of the panel.
panel_click() {
    scroll_to "$2"
    click "$1" $((panel_top + $2 - offset))
}
shot() { zivra_capture_settled "$xid" "$work/$1.png"; }

# Plot area at 96 DPI with the tab strip, right of the zero tabs and inside the frame.
plot_crop=800x540+370+125
# colour_count FILE RRGGBB: pixels of that colour in the plot.
colour_count() {
    convert "$1" -crop "$plot_crop" +repage -format %c histogram:info:- |
        awk -v c="#$2" 'toupper($0) ~ toupper(c) { sum += $1 } END { print sum + 0 }'
}
# colour_height FILE RRGGBB: rows between the topmost and bottommost pixel of that colour.
colour_height() {
    convert "$1" -crop "$plot_crop" +repage -fill black +opaque "#$2" -format '%@' info: |
        sed -n 's/^[0-9]*x\([0-9]*\)+.*/\1/p'
}
# plot_md5 FILE: a fingerprint of the plot area.
plot_md5() { convert "$1" -crop "$plot_crop" +repage rgb:- | md5sum | cut -d' ' -f1; }

# ---- the device list and connecting from its row ---------------------------------------------

wait_for "IDENTIFIED" 15 || fail "the instrument was not probed"
# The row's status dot turns green once the probe is Ready and the list is refreshed.
deadline=$((SECONDS + 10))
until zivra_capture_window "$xid" "$work/probe.png" &&
    [[ $(zivra_pixels "$work/probe.png" 16,$((panel_top + 54))) == 4CAF50 ]]; do
    ((SECONDS < deadline)) || { shot listed; fail "no online row in the device list (listed.png)"; }
    sleep 0.2
done
shot listed
note "the device list shows the instrument online"

set_mark
xdotool mousemove --window "$xid" 150 $((panel_top + 54)) click --repeat 2 --delay 80 1 2>/dev/null
wait_for 'RECV {"C":0,"M":6,"P":21}' 10 || fail "the double click did not connect (no trigger settings)"
wait_for 'FRAME ' 10 || fail "no frames after connecting"
sleep 1.5
shot connected
blue=$(colour_count "$work/connected.png" 2196F3)
((blue > 300)) || fail "no CH1 trace after connecting ($blue pixels; connected.png)"
note "a double click on the row connected the instrument; CH1 drawn ($blue pixels)"

# Cards with one device row and two channels (content coordinates, see the layout tests):
# devices 0..124, channels 132..296, time base 304..400, cursors 408..508, trigger 516..672,
# measurements 680..836, limits 844..972, recording 980..1136, synthesized 1144..1300 (+28 a
# line), XY from 1308 (+28 a synthesized line).
max_offset=$((1436 - panel_h))

# ---- range steps and the channel chip ---------------------------------------------------------

h1=$(colour_height "$work/connected.png" 2196F3)
set_mark
panel_click 266 206 # CH1 range "＋"
expect_set 13 2 0 "range +"
sleep 0.8
shot range-up
h2=$(colour_height "$work/range-up.png" 2196F3)
((h2 * 10 >= h1 * 4 && h2 * 10 <= h1 * 6)) || fail "CH1's trace is $h2 high after range + (was $h1; range-up.png)"
set_mark
panel_click 228 206 # CH1 range "−"
expect_set 13 1 0 "range -"
note "range + and - reached the instrument; the trace went from $h1 to $h2 pixels high"

# The view colours the drawn channels in order: with CH1 hidden, only CH2's square is left and
# takes the first colour.
panel_click 29 178 # CH1's chip
sleep 0.8
shot hidden
green=$(colour_count "$work/hidden.png" 4CAF50)
blue=$(colour_count "$work/hidden.png" 2196F3)
sq=$(colour_count "$work/connected.png" 4CAF50)
((green == 0 && blue * 10 >= sq * 8 && blue * 10 <= sq * 12)) ||
    fail "after CH1's chip: $blue blue and $green green pixels, the square alone has $sq (hidden.png)"
panel_click 29 178
sleep 0.8
shot shown
green=$(colour_count "$work/shown.png" 4CAF50)
((green * 10 >= sq * 8)) || fail "CH1 not back after its chip was clicked again (shown.png)"
note "the chip hid CH1's trace (only the square is left) and showed it again"

# ---- trigger -----------------------------------------------------------------------------------

set_mark
panel_click 144 590 # 正常
expect_set 21 1 - "trigger mode normal"
panel_click 216 590 # 单次
expect_set 21 2 - "trigger mode single"
panel_click 72 590 # 自动
expect_set 21 0 - "trigger mode auto"
panel_click 144 618 # 下降
expect_set 22 1 - "falling edge"
panel_click 216 618 # 双沿
expect_set 22 2 - "both edges"
panel_click 72 618 # 上升
expect_set 22 0 - "rising edge"
panel_click 144 562 # source CH2
expect_set 24 1 - "trigger source CH2"
wait_for '"M":6,"P":23,"S":1}' 5 || fail "trigger source CH2: no trigger level for CH2"
panel_click 72 562 # source CH1
expect_set 24 0 - "trigger source CH1"
note "trigger mode, edge and source sent their Set messages"

# ---- measurements and cursors ------------------------------------------------------------------

bar_top=$((win_h - 26 - 64))
# card_fill FILE I: the fill colour inside card I of the measurement bar (cards are 120 wide at
# this width, 8 apart, from x 16).
card_fill() { zivra_pixels "$1" "$((16 + 128 * $2 + 4)),$((bar_top + 32))"; }

panel_click 144 726 # measurement source CH2 (the square)
panel_click 19 754  # PWM
panel_click 19 782  # 峰峰值
panel_click 19 810  # 平均值
sleep 1.5
shot measured
for i in 0 1 2 3; do
    [[ $(card_fill "$work/measured.png" $i) == 2A2320 ]] || fail "no measurement card $i in the bar (measured.png)"
done
[[ $(card_fill "$work/measured.png" 4) == 0A0D10 ]] || fail "a fifth card in the bar (measured.png)"
note "PWM, peak-to-peak and mean put their four cards into the measurement bar"

before=$(plot_md5 "$work/measured.png")
panel_click 144 482 # cursor mode 时间
sleep 1
shot cursors
[[ $(card_fill "$work/cursors.png" 0) == 1A2733 ]] || fail "no cursor card first in the bar (cursors.png)"
[[ $(plot_md5 "$work/cursors.png") != "$before" ]] || fail "the time cursors are not drawn (cursors.png)"
panel_click 72 482 # 关闭
note "time cursors drawn with their cards"

# ---- level limits ------------------------------------------------------------------------------

set_mark
panel_click 72 890  # limit source CH1 (the 2 V sine)
panel_click 19 918  # 上限 on: 2 divisions, 2000 mV = raw -100 at 1000 mV/div
expect_set 28 -100 0 "upper limit on"
for _ in 1 2 3 4 5; do panel_click 228 918; done # down to 1500 mV
expect_set 28 -75 0 "upper limit 1500 mV"
sleep 1
shot limit
# The limit's value in red on its row (content y 904..932, x 74..206).
red=$(convert "$work/limit.png" -crop 130x28+76+$((panel_top + 904 - offset)) +repage \
    -format %c histogram:info:- | awk 'toupper($0) ~ /#E5484D/ { s += $1 } END { print s + 0 }')
((red > 10)) || fail "the exceeded upper limit is not red on its row ($red pixels; limit.png)"
# The view's hit band blinks (250 ms on, 250 ms off): the plot changes while the signal does not.
# Captures at uneven intervals, so that they do not keep meeting the same phase.
declare -A seen=()
for i in $(seq 20); do
    zivra_capture_window "$xid" "$work/blink.png"
    seen[$(plot_md5 "$work/blink.png")]=1
    ((${#seen[@]} >= 2)) && break
    sleep "0.$((i * 37 % 23 + 3))"
done
((${#seen[@]} >= 2)) || fail "the plot does not blink with the limit exceeded (blink.png)"
panel_click 19 918 # 上限 off
note "the upper limit below the peak turned its row red and the view's band blinks"

# ---- record folder, recording, loading and browsing -------------------------------------------

# dialog_window: the X id of the newest visible window that is not the main window.
dialog_window() {
    local deadline=$((SECONDS + 15)) id
    while ((SECONDS < deadline)); do
        for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null | tac); do
            [[ $id == "$xid" ]] && continue
            printf '%s\n' "$id"
            return 0
        done
        sleep 0.2
    done
    return 1
}

panel_click 254 1054 # 选择…
dlg=$(dialog_window) || fail "the folder dialog did not open"
[[ $(xdotool getwindowname "$dlg") == "选择记录文件夹" ]] || fail "the folder dialog is titled '$(xdotool getwindowname "$dlg")'"
# type_into DIALOG TEXT: once the dialog has settled, types TEXT into its focused name field,
# presses Return and waits until the dialog has gone.
type_into() {
    zivra_capture_settled "$1" "$work/dialog.png"
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool type --window "$1" --delay 15 "$2" 2>/dev/null
    xdotool key --window "$1" Return 2>/dev/null
    local deadline=$((SECONDS + 10))
    while xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"; do
        ((SECONDS < deadline)) || fail "the dialog did not close after Return (dialog.png)"
        sleep 0.2
    done
}
records_win=$(zivra_winpath "$work/records")
type_into "$dlg" "$records_win"
folder_set=0
for _ in $(seq 50); do
    if timeout 60 "$ZIVRA_WINE" reg query 'HKCU\Software\Zivra\Zivra\Settings' /v RecordDir 2>/dev/null |
        tr -d '\r' | grep -qiF 'leftpanel-e2e\records'; then
        folder_set=1
        break
    fi
    sleep 0.2
done
((folder_set)) || fail "the chosen record folder was not stored as Settings/RecordDir"
note "the record folder was chosen in the folder dialog and stored"

scroll_to 1082
set_mark
click 147 $((panel_top + 1082 - offset)) # 开始记录
sleep 3
click 147 $((panel_top + 1082 - offset)) # 停止记录
stop_mark=$(wc -l <"$stamped")
sleep 0.5
shot recorded
frames=$(sed -n "$((mark + 1)),${stop_mark}p" "$stamped" | grep -c 'FRAME ' || true)
mapfile -t files < <(find "$work/records" -name 'zivra_*.csv')
((${#files[@]} == 1)) || fail "expected one record file in $work/records, found ${#files[@]}"
record=${files[0]}
rows=$(($(wc -l <"$record") - 4))
# Every frame sent while recording, 600 points each. The clicks fall somewhere in a frame, and
# on a loaded machine the frames the window has yet to take in when a click lands shift the
# recorded span against the one counted at the instrument: allow half a second (10 frames).
((rows % 600 == 0 && rows >= 600 * (frames - 10) && rows <= 600 * (frames + 10))) ||
    fail "the recording holds $rows rows for $frames frames sent ($record)"
head -c 3 "$record" | od -An -tx1 | grep -q 'ef bb bf' || fail "the record file has no byte order mark"
note "recorded 3 s: $(basename "$record"), $rows rows"

panel_click 254 1110 # 加载…
dlg=$(dialog_window) || fail "the open dialog did not appear"
type_into "$dlg" "$(zivra_winpath "$record")"
sleep 1.5
shot loaded
[[ $(colour_count "$work/loaded.png" FF9800) -gt 300 ]] || fail "the loaded recording is not drawn (loaded.png)"
virtual_tab=$(zivra_pixels "$work/loaded.png" 600,64)
[[ $virtual_tab != 0A0D10 ]] || fail "no virtual tab in the tab strip after loading (loaded.png)"
note "the recording loaded through the open dialog and is drawn"

# The position text right in the measurement bar, and the playback's trace.
position_md5() {
    convert "$1" -crop 160x14+$((1192 - 176))+$((bar_top + 25)) +repage rgb:- | md5sum | cut -d' ' -f1
}
trace_md5() {
    convert "$1" -crop "$plot_crop" +repage -fill black +opaque '#FF9800' rgb:- | md5sum | cut -d' ' -f1
}
xdotool windowfocus --sync "$xid" 2>/dev/null || true
key_shot() {
    xdotool key --window "$xid" "$1" 2>/dev/null
    sleep 0.8
    shot "$2"
}
key_shot Right right
[[ $(position_md5 "$work/right.png") != "$(position_md5 "$work/loaded.png")" ]] ||
    fail "Right did not move the playback's position text (right.png)"
[[ $(trace_md5 "$work/right.png") != "$(trace_md5 "$work/loaded.png")" ]] ||
    fail "Right did not move the playback's trace (right.png)"
key_shot Left left
[[ $(position_md5 "$work/left.png") == "$(position_md5 "$work/loaded.png")" ]] ||
    fail "Left did not bring the playback back to the start (left.png)"
key_shot Up zoomed-in
[[ $(trace_md5 "$work/zoomed-in.png") != "$(trace_md5 "$work/left.png")" ]] ||
    fail "Up did not zoom the playback in (zoomed-in.png)"
key_shot Down zoomed-back
key_shot Down zoomed-out
[[ $(trace_md5 "$work/zoomed-out.png") != "$(trace_md5 "$work/zoomed-back.png")" ]] ||
    fail "Down did not zoom the playback out (zoomed-out.png)"
note "the arrow keys browse and zoom the recording"

# ---- synthesized and XY channels ----------------------------------------------------------------

panel_click 72 1190  # 源 A: Zivra Sim·CH1
panel_click 129 1218 # 运算 −
panel_click 144 1246 # 源 B: Zivra Sim·CH2
panel_click 147 1274 # 添加
max_offset=$((max_offset + 28))
sleep 1
shot synth
pink=$(colour_count "$work/synth.png" E91E63)
((pink > 300)) || fail "the A-B channel is not drawn ($pink pixels of its colour; synth.png)"
note "an A-B synthesized channel was added and is drawn ($pink pixels)"

panel_click 72 1382  # 源 X: Zivra Sim·CH1
panel_click 144 1410 # 源 Y: Zivra Sim·CH2
panel_click 147 1438 # 添加
max_offset=$((max_offset + 28))
sleep 1
shot xy
purple=$(colour_count "$work/xy.png" 9C27B0)
((purple > 50)) || fail "the XY channel is not drawn ($purple pixels of its colour; xy.png)"
note "an XY channel was added and is drawn ($purple pixels)"

# ---- a file that is not a recording -------------------------------------------------------------

panel_click 254 1110 # 关闭 the recording
sleep 0.5
printf 'not a recording\n\x00\x01\x02' >"$work/records/junk.csv"
panel_click 254 1110 # 加载…
dlg=$(dialog_window) || fail "the open dialog did not appear"
type_into "$dlg" "$(zivra_winpath "$work/records/junk.csv")"
box=$(dialog_window) || fail "no warning for a file that is not a recording"
zivra_capture_settled "$box" "$work/warning.png"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key --window "$box" Return 2>/dev/null
deadline=$((SECONDS + 10))
while xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$box"; do
    ((SECONDS < deadline)) || fail "the warning did not close on Return (warning.png)"
    sleep 0.2
done
sleep 1
shot after-junk
# Without the recording the A-B channel is the third drawn channel (orange), the XY channel
# the fourth (pink); the recording's row still offers "加载…".
[[ $(colour_count "$work/after-junk.png" FF9800) -gt 300 ]] || fail "the A-B channel went away (after-junk.png)"
[[ $(zivra_pixels "$work/after-junk.png" 254,$((panel_top + 1110 - offset))) != 0A0D10 ]] ||
    fail "no button on the playback row (after-junk.png)"
note "a file that is not a recording got the warning and changed nothing"

# ---- closing -------------------------------------------------------------------------------------

zivra_post_close "Zivra 2026.11.03.01" || fail "could not close the window"
zivra_wait_exit "$pid" 30 || fail "Zivra.exe did not end"
pid=""
[[ $ZIVRA_EXIT_CODE == 0 ]] || fail "Zivra.exe exit code $ZIVRA_EXIT_CODE"
note "PASS"
