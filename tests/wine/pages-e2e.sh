#!/usr/bin/env bash
# pages-e2e.sh: the firmware page, the settings page with its login, and screenshots in
# Zivra.exe under Wine against the simulators, all on loopback:
#
#   - zivra-instrument on COM21 (registered as USB\VID_0483&PID_5740\ZIVRASIM0021), board type 3
#     with firmware 1.2.3, which takes the images served below through its boot loader and keeps
#     its flash in a file;
#   - zivra-fwserver offering 1.2.5 (small), 1.2.6 (large) and 1.2.0 for board type 3 and the
#     large image for board type 4, named in fwserver.txt below the prefix's APPDATA;
#   - zivra-account-sim accepting one account, named by ZIVRA_ACCOUNT_SERVERS.
#
# First run: screenshot from the top bar (PNG exists, decodes, has the client size, equals an
# outside screenshot in the plot area; its name shows in the measurement bar for about 3 s);
# logins with a bad and a good password typed with xdotool into the edit fields (both states
# on the page and in the top bar; a login clicked ten times a second sends one request; the
# password stored protected only); the firmware page: flash 1.2.5 with progress moving to
# success and the simulator's flash equal to the image byte for byte; cancel a flash of 1.2.6
# midway; close the window during a flash (timed; printed).
# Second run: a record folder on a missing drive (the warning's text), list and download failures
# on the page, and the window closed during a download (timed; printed).
#
# Screenshots and logs stay in build/pages-e2e. Exits non-zero on the first failed check,
# naming it. Environment: ZIVRA_INSTRUMENT, ZIVRA_FWSERVER, ZIVRA_ACCOUNT_SIM (simulators;
# default: the native-asan build, built when missing).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

# Always a private display: another window would change the screenshots.
if [[ ${ZIVRA_PAGES_E2E_INNER:-} != 1 ]]; then
    ZIVRA_PAGES_E2E_INNER=1 exec env -u DISPLAY "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"
# shellcheck source=SCRIPTDIR/sim-lib.sh
source "$ZIVRA_ROOT/tests/wine/sim-lib.sh"
ZIVRA_SIM_LOG_TAG=pages-e2e

exe=$ZIVRA_ROOT/build/win64/src/app/Zivra.exe
dialog=$ZIVRA_ROOT/build/win64/tests/gui/zivra_dialog.exe
title="Zivra 2026.11.03.01"
[[ -f $exe && -f $dialog ]] || { echo "pages-e2e: build the win64 preset first" >&2; exit 2; }

zivra_sim_init "$ZIVRA_ROOT/build/pages-e2e" || exit 2
work=$ZIVRA_SIM_WORK
asan=$ZIVRA_ROOT/build/native-asan
fwsim=${ZIVRA_FWSERVER:-$asan/tools/fw-server/zivra-fwserver}
accsim=${ZIVRA_ACCOUNT_SIM:-$asan/tools/account-sim/zivra-account-sim}
if [[ ! -x $fwsim || ! -x $accsim ]]; then
    echo "pages-e2e: building the server simulators (native-asan)" >&2
    (cd "$ZIVRA_ROOT" && cmake --preset native-asan >/dev/null &&
        cmake --build --preset native-asan --target zivra-fwserver zivra-account-sim -j3 >/dev/null)
fi

reg_key='HKCU\Software\Zivra\Zivra'
account=13800138000
good_password=739281
bad_password=000000
pid=""
server_pids=()
fwserver_txt=""

fail() {
    echo "pages-e2e: FAIL: $*" >&2
    exit 1
}
say() { echo "pages-e2e: $*"; }

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    local p
    for p in "${server_pids[@]}"; do
        kill -TERM "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    if [[ -n $fwserver_txt ]]; then
        rm -f "$fwserver_txt"
        [[ -e $work/fwserver.txt.saved ]] && mv "$work/fwserver.txt.saved" "$fwserver_txt"
    fi
    exec {fw_fd}>&- 2>/dev/null || true
    exec {acc_fd}>&- 2>/dev/null || true
    zivra_sim_cleanup
    local key
    for key in Account ZeroPos Settings; do
        timeout 120 "$ZIVRA_WINE" reg delete "$reg_key\\$key" /f >/dev/null 2>&1 || true
    done
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

zivra_wine_wait_idle
timeout 30 wineserver -p3 >"$work/wineserver.log" 2>&1 || fail "the Wine server did not start"

# ---- the simulators ---------------------------------------------------------------------------

head -c 3000 /dev/urandom >"$work/fw125.bin"
head -c 120000 /dev/urandom >"$work/fw126.bin"
head -c 2000 /dev/urandom >"$work/fw120.bin"
rm -f "$work/flash.bin" "$work"/shots/*.png

zivra_com_unlink com21
zivra_usb_unregister ZIVRASIM0021
# start_instrument TAG: a simulated instrument in normal mode behind COM21.
start_instrument() {
    zivra_com_unlink com21
    zivra_sim_start "$1" "$work/$1.tty" --name "Zivra Sim" --device-number 4711 --board-type 3 \
        --firmware 1020300 --fw-image "1020500=$work/fw125.bin" --fw-image "1020600=$work/fw126.bin" \
        --fw-image "1020000=$work/fw120.bin" --flash-out "$work/flash.bin"
    zivra_sim_wait_started "$1" || exit 2
    zivra_com_link com21 "$work/$1.tty"
    sim_events=$work/$1.events
}
start_instrument sim

# The firmware server reads its commands from a FIFO held open here.
rm -f "$work/fws.cmd"
mkfifo "$work/fws.cmd"
exec {fw_fd}<>"$work/fws.cmd"
"$fwsim" --firmware "3:fw125.bin:1020500:$work/fw125.bin" --firmware "3:fw126.bin:1020600:$work/fw126.bin" \
    --firmware "3:fw120.bin:1020000:$work/fw120.bin" --firmware "4:fw126.bin:1020600:$work/fw126.bin" \
    <"$work/fws.cmd" >"$work/fws.events" 2>&1 &
server_pids+=("$!")
fws() { echo "$1" >&"$fw_fd"; }

# The account server ends at the end of its input: a FIFO held open here too.
rm -f "$work/acc.cmd"
mkfifo "$work/acc.cmd"
exec {acc_fd}<>"$work/acc.cmd"
"$accsim" --bind 127.0.0.1 --port 0 --account "$account:$good_password:4711,4712" \
    <"$work/acc.cmd" >"$work/account.events" 2>&1 &
server_pids+=("$!")

wait_line() { # FILE REGEX SECONDS
    local deadline=$((SECONDS + $3))
    until grep -qE -- "$2" "$1" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
wait_line "$work/fws.events" '^UDP ' 10 || fail "the firmware server did not start"
wait_line "$work/account.events" '^LISTENING ' 10 || fail "the account server did not start"
fw_server=127.0.0.1:$(awk '/^UDP /{print $2; exit}' "$work/fws.events")
account_server=127.0.0.1:$(awk '/^LISTENING /{print $3; exit}' "$work/account.events")
export ZIVRA_ACCOUNT_SERVERS=$account_server

# The firmware server list below the prefix's APPDATA (a file already there is put back).
appdata_win=$(timeout 120 "$ZIVRA_WINE" cmd /c echo %APPDATA% | tr -d '\r')
appdata=$(timeout 120 "$ZIVRA_WINE" winepath -u "$appdata_win" | tr -d '\r')
[[ -n $appdata && $appdata == "$WINEPREFIX"/* ]] || fail "APPDATA of the prefix not found ($appdata_win)"
mkdir -p "$appdata/Zivra"
fwserver_txt=$appdata/Zivra/fwserver.txt
[[ -e $fwserver_txt ]] && mv "$fwserver_txt" "$work/fwserver.txt.saved"
printf '%s\r\n' "$fw_server" >"$fwserver_txt"
say "simulators: instrument on COM21, firmware server $fw_server, account server $account_server"

# ---- helpers ----------------------------------------------------------------------------------

# Simulator events with the time they were seen.
mark=0
set_mark() { mark=$(wc -l <"$sim_events"); }
wait_sim() { # PATTERN SECONDS: an instrument event after the mark
    local deadline=$((SECONDS + $2))
    until tail -n +"$((mark + 1))" "$sim_events" | grep -qF -- "$1"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

click() { xdotool mousemove --window "$xid" "$1" "$2" click 1 2>/dev/null; }
shot() { zivra_capture_window "$xid" "$work/$1.png"; }
# count FILE WxH+X+Y CONDITION: pixels of the area for which the ImageMagick condition on r, g
# and b (0..1) holds.
count() {
    convert "$1" -crop "$2" +repage -fx "($3) ? 1 : 0" -format '%[fx:round(mean*w*h)]' info:
}
# differ A.png B.png AREA: the number of pixels that differ between the two in the area.
differ() {
    convert "$1" -crop "$3" +repage "$work/differ-a.png" &&
        convert "$2" -crop "$3" +repage "$work/differ-b.png" || return 1
    compare -metric AE "$work/differ-a.png" "$work/differ-b.png" null: 2>&1 || true
}
red='r>0.75 && g<0.5 && b<0.5'
green='g>0.55 && r<0.5 && b<0.5'
orange='r>0.9 && g>0.45 && g<0.65 && b<0.2'
# wait_pixels NAME AREA CONDITION MIN SECONDS: screenshots NAME.png until at least MIN pixels of
# the area hold the condition.
wait_pixels() {
    local deadline=$((SECONDS + $5)) n
    while :; do
        shot "$1"
        n=$(count "$work/$1.png" "$2" "$3")
        ((n >= $4)) && return 0
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}
# wait_no_pixels NAME AREA CONDITION MAX SECONDS: screenshots NAME.png until at most MAX pixels
# of the area hold the condition.
wait_no_pixels() {
    local deadline=$((SECONDS + $5)) n
    while :; do
        shot "$1"
        n=$(count "$work/$1.png" "$2" "$3")
        ((n <= $4)) && return 0
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
# exactly R G B: the condition for one colour of the pages' palette (drawn without antialiasing).
exactly() { echo "abs(r*255-$1)<1.5 && abs(g*255-$2)<1.5 && abs(b*255-$3)<1.5"; }
card=$(exactly 0x14 0x18 0x1D)
border=$(exactly 0x26 0x2D 0x34)
# wait_still NAME SECONDS AREA...: screenshots NAME.png until three in a row show the same
# pixels in every area.
wait_still() {
    local name=$1 deadline=$((SECONDS + $2)) previous="" current same=0 area
    shift 2
    while :; do
        shot "$name"
        current=$(for area in "$@"; do convert "$work/$name.png" -crop "$area" +repage rgb:-; done | md5sum)
        if [[ $current == "$previous" ]]; then
            ((++same >= 2)) && return 0
        else
            same=0
        fi
        previous=$current
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

start_zivra() {
    "$ZIVRA_WINE" "$exe" >"$work/zivra.out" 2>&1 &
    pid=$!
    xid=$(zivra_find_window "$pid" '^Zivra' 60) || fail "the Zivra window did not appear"
}

# close_timed LABEL: closes the window as its close button would and prints how long the
# process took to end.
close_timed() {
    local start end
    start=$EPOCHREALTIME
    zivra_post_close "$title" || fail "could not close the window ($1)"
    zivra_wait_exit "$pid" 30 || fail "Zivra.exe did not end ($1)"
    end=$EPOCHREALTIME
    pid=""
    [[ $ZIVRA_EXIT_CODE == 0 ]] || fail "Zivra.exe exit code $ZIVRA_EXIT_CODE ($1)"
    closed_ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", (e - s) * 1000 }')
    say "closed $1: the process ended $closed_ms ms after the close request"
}

# Places at 96 DPI in the 1192 x 773 client area: the top bar's buttons, and the page right of
# the left panel (306..1192 x 48..683; its card width W = 838).
top_settings=(1020 24)
top_firmware=(1128 24)
top_screenshot=(1164 24)
px=306
py=48
# The firmware page's bottom card follows the list card: LINES rows (or the boot-loader grid).
fw_bottom() { # LINES [bootloader]
    local h=$((32 + 24 * $1))
    ((h < 88)) && h=88
    [[ ${2:-} == bootloader ]] && ((h < 136)) && h=136
    echo $((py + 144 + h + 16))
}
fw_main() { local bt; bt=$(fw_bottom "$@"); echo "$((px + 862 - 16 - 90)) $((bt + 120 - 16 - 18))"; }
fw_status_area() { local bt; bt=$(fw_bottom "$@"); echo "750x26+$((px + 40))+$((bt + 20))"; }
# The bar's middle line: its orange pixels are the filled columns.
fw_progress_area() { local bt; bt=$(fw_bottom "$@"); echo "806x1+$((px + 40))+$((bt + 57))"; }
# The secondary "关闭" button (phase Idle), 12 left of the main button.
fw_close() { local bt; bt=$(fw_bottom "$@"); echo "$((px + 862 - 16 - 180 - 12 - 50)) $((bt + 120 - 16 - 18))"; }
# Bare card between the firmware page's top border and its title, and between the settings
# page's account field and password label: all card colour while the page shows.
fw_header_strip="800x14+$((px + 40))+$((py + 27))"
settings_card_strip="700x8+$((px + 60))+$((py + 132))"
# The left edge of the boot-loader grid's third button (AmpGauge, board type 4).
fw_board4_edge="3x24+$((px + 40 + 2 * 204 - 1))+$((py + 192))"
fw_row() { echo "$((px + 200)) $((py + 172 + 24 * $1))"; }
fw_list_line_area="790x24+$((px + 48))+$((py + 160))"
progress_full=806

# ---- first run ---------------------------------------------------------------------------

for key in Account ZeroPos Settings; do
    timeout 120 "$ZIVRA_WINE" reg delete "$reg_key\\$key" /f >/dev/null 2>&1 || true
done
mkdir -p "$work/shots"
timeout 120 "$ZIVRA_WINE" reg add "$reg_key\\Settings" /v RecordDir /t REG_SZ \
    /d "$(zivra_winpath "$work/shots")" /f >/dev/null || fail "could not set the record folder"
zivra_usb_register ZIVRASIM0021 COM21 "Zivra Simulated Instrument (COM21)" || exit 2

set_mark
start_zivra
wait_sim "IDENTIFIED" 15 || fail "the instrument was not probed"
set_mark
xdotool key --window "$xid" F5 2>/dev/null
wait_sim 'FRAME ' 10 || fail "F5 did not connect"
# Paused, so that the plot stands still between the two screenshots.
set_mark
xdotool key --window "$xid" space 2>/dev/null
wait_sim "RUNSTATE 1" 5 || fail "Space did not pause"
plot=860x550+320+120
bar=400x64+780+683
wait_still before-screenshot 10 "$plot" "$bar" || fail "the plot and measurement bar did not stand still after pausing"

# -- screenshot from the top bar
click "${top_screenshot[@]}"
deadline=$((SECONDS + 10))
until compgen -G "$work/shots/Zivra_*.png" >/dev/null; do
    ((SECONDS < deadline)) || fail "no screenshot file in the record folder"
    sleep 0.05
done
shot outside
png=$(compgen -G "$work/shots/Zivra_*.png" | head -1)
size=$(identify -format '%wx%h' "$png" 2>/dev/null) || fail "the screenshot does not decode ($png)"
[[ $size == 1192x773 ]] || fail "the screenshot is $size, not the client size 1192x773"
differing=$(differ "$png" "$work/outside.png" "$plot")
[[ $differing == 0 ]] || fail "the screenshot differs from the outside one in $differing plot pixels"
say "screenshot: $(basename "$png") decodes, ${size}, plot area equal to an outside screenshot"
# Its name in the measurement bar, gone again about 3 s later.
deadline=$((SECONDS + 3))
while :; do
    shot named
    named=$(differ "$work/before-screenshot.png" "$work/named.png" "$bar")
    ((named > 20)) && break
    ((SECONDS < deadline)) || fail "no file name in the measurement bar ($named pixels changed)"
    sleep 0.1
done
named_at=$EPOCHREALTIME
deadline=$((SECONDS + 8))
while :; do
    shot after-name
    left=$(differ "$work/before-screenshot.png" "$work/after-name.png" "$bar")
    ((left == 0)) && break
    ((SECONDS < deadline)) || fail "the file name is still in the measurement bar after 8 s ($left pixels)"
    sleep 0.05
done
shown_ms=$(awk -v s="$named_at" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (e - s) * 1000 }')
say "screenshot: the name showed in the measurement bar and was gone $shown_ms ms after it was seen"

# -- login through the settings page
click "${top_settings[@]}"
wait_pixels settings-open "$settings_card_strip" "$card" 5000 10 || fail "the settings page did not open"
click $((px + 400)) $((py + 115))
xdotool type --delay 20 "$account"
click $((px + 400)) $((py + 175))
xdotool type --delay 20 "$bad_password"
shot settings-typed
xdotool key Return
wait_line "$work/account.events" "^REQUEST $account " 10 || { shot settings-enter; fail "no login request after Enter"; }
status_area="800x20+$((px + 40))+$((py + 294))"
login_area="120x28+880+10"
wait_pixels login-bad "$status_area" "$red" 20 10 || fail "no red status after the bad password"
n=$(count "$work/login-bad.png" "$login_area" "$red")
((n > 10)) || fail "the top bar's login text is not red after the bad password ($n)"
say "login: a wrong password shows red on the page and in the top bar"

# The good password, with the button clicked ten times a second: one request.
requests=$(grep -c '^REQUEST ' "$work/account.events")
click $((px + 400)) $((py + 175))
# Emptied key by key: Wine's edit fields take no Ctrl+A.
xdotool key End
xdotool key --repeat 20 --delay 10 BackSpace
xdotool type --delay 20 "$good_password"
# The good password, with the button clicked ten times a second: while a login is out the
# button is off, and the client spaces its requests 2.2 s apart.
clicks_start=$EPOCHREALTIME
for _ in $(seq 10); do
    click $((px + 100)) $((py + 224))
    sleep 0.1
done
clicks_ms=$(awk -v s="$clicks_start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (e - s) * 1000 }')
wait_pixels login-good "$status_area" "$green" 20 15 || fail "no green status after the good password"
n=$(count "$work/login-good.png" "$login_area" "$green")
((n > 10)) || fail "the top bar's login text is not green after the login ($n)"
# A request still waiting for its turn goes within 2.2 s: watch that long for more.
allowed=$((1 + (clicks_ms + 2199) / 2200))
deadline=$((SECONDS + 3))
while ((SECONDS < deadline)); do
    now=$(grep -c '^REQUEST ' "$work/account.events")
    ((now - requests <= allowed)) || fail "ten clicks in $clicks_ms ms sent $((now - requests)) login requests"
    sleep 0.1
done
wait_pixels login-good "$status_area" "$green" 20 15 || fail "the login did not end green"
say "login: ten clicks in $clicks_ms ms sent $((now - requests)) requests (at most $allowed); green on the page and in the top bar"
click $((px + 802)) $((py + 224)) # 关闭

# -- firmware: flash 1.2.5
click "${top_firmware[@]}"
wait_pixels fw-list "$fw_list_line_area" 'r>0.7 && g>0.7 && b>0.7' 10 10 || fail "no version rows"
read -r x y < <(fw_row 0)
click "$x" "$y"
read -r x y < <(fw_main 3)
set_mark
click "$x" "$y"
wait_sim "BOOTLOADER" 20 || fail "the instrument was not switched into its boot loader"
progress=$(fw_progress_area 3)
seen=()
deadline=$((SECONDS + 60))
while :; do
    shot fw-flashing
    n=$(count "$work/fw-flashing.png" "$progress" "$orange")
    [[ ${#seen[@]} -eq 0 || $n != "${seen[-1]}" ]] && seen+=("$n")
    ((n >= progress_full - 2)) && break
    ((SECONDS < deadline)) || fail "the progress bar did not fill (seen ${seen[*]})"
    sleep 0.1
done
((${#seen[@]} >= 3)) || fail "the progress bar did not move in steps (seen ${seen[*]})"
wait_pixels fw-done "$(fw_status_area 3)" "$green" 20 30 || fail "no green 升级成功 status"
cmp -s "$work/flash.bin" "$work/fw125.bin" || fail "the simulator's flash differs from the image"
say "firmware: 1.2.5 flashed, progress seen at ${seen[*]} of $progress_full columns, green success; flash equals the image"

# -- firmware: cancel 1.2.6 midway
read -r x y < <(fw_main 3)
click "$x" "$y" # 关闭
wait_no_pixels fw-closed "$fw_header_strip" "$card" 100 10 || fail "the firmware page did not close"
click "${top_firmware[@]}"
wait_pixels fw-list2 "$fw_list_line_area" 'r>0.7 && g>0.7 && b>0.7' 10 10 || fail "no version rows (2)"
read -r x y < <(fw_row 1)
click "$x" "$y"
read -r x y < <(fw_main 3)
set_mark
click "$x" "$y"
wait_pixels fw-midway "$(fw_progress_area 3)" "$orange" 40 60 || fail "the large flash did not start writing"
click "$x" "$y" # 取消
wait_pixels fw-cancelled "$(fw_status_area 3)" "$red" 20 15 || fail "no red status after cancelling"
n=$(count "$work/fw-cancelled.png" "$(fw_progress_area 3)" "$orange")
((n < progress_full - 40)) || fail "the cancelled flash shows a full bar"
if tail -n +"$((mark + 1))" "$sim_events" | grep -qF '"M":244'; then
    fail "the cancelled flash was finished"
fi
say "firmware: 1.2.6 cancelled midway (bar at $n of $progress_full), red status, never finished"

# -- firmware: the window closed during a flash. The instrument waits in its boot loader now:
# the page shows the board grid; AmpGauge (board type 4) lists the large image.
click "$x" "$y" # 关闭
wait_no_pixels fw-closed2 "$fw_header_strip" "$card" 100 10 || fail "the firmware page did not close (2)"
click "${top_firmware[@]}"
wait_pixels fw-grid "$fw_board4_edge" "$border" 20 15 || fail "no board grid for the instrument in its boot loader"
click $((px + 40 + 2 * 204 + 96)) $((py + 204))
wait_pixels fw-board4 "$fw_list_line_area" 'r>0.7 && g>0.7 && b>0.7' 10 10 || fail "no rows for board type 4"
read -r x y < <(fw_row 0)
click "$x" "$y"
read -r x y < <(fw_main 1)
click "$x" "$y"
wait_pixels fw-closing "$(fw_progress_area 1)" "$orange" 20 60 || fail "the flash for board 4 did not start"
close_timed "during a flash"
flash_close_ms=$closed_ms

# ---- second run --------------------------------------------------------------------------

missing=""
for d in Q R S T U V W X Y; do
    if [[ ! -e $WINEPREFIX/dosdevices/${d,,}: ]]; then
        missing=$d
        break
    fi
done
[[ -n $missing ]] || fail "no missing drive letter in the prefix"
timeout 120 "$ZIVRA_WINE" reg add "$reg_key\\Settings" /v RecordDir /t REG_SZ \
    /d "$missing:\\Zivra" /f >/dev/null || fail "could not set the record folder"
# The first instrument waits in its boot loader, where it answers no identity query: a
# fresh one for the second run.
start_instrument sim2
# The accepted login was saved: the account in the clear, the password only protected.
saved=$(timeout 120 "$ZIVRA_WINE" reg query "$reg_key\\Account" 2>/dev/null | tr -d '\r') ||
    fail "no saved account"
grep -qF "$account" <<<"$saved" || fail "the saved account is not $account"
if grep -qF "$good_password" <<<"$saved"; then
    fail "the password is saved in the clear"
fi
requests=$(grep -c '^REQUEST ' "$work/account.events")
set_mark
start_zivra
# The saved account logs in at start-up.
deadline=$((SECONDS + 15))
until (($(grep -c '^REQUEST ' "$work/account.events") > requests)); do
    ((SECONDS < deadline)) || fail "no automatic login at start-up"
    sleep 0.05
done
wait_pixels auto-login "$login_area" "$green" 10 15 || fail "the automatic login is not shown in the top bar"
say "login: the saved account logged in at start-up (password saved protected only)"
wait_sim "IDENTIFIED" 15 || fail "the instrument was not probed (second run)"
set_mark
xdotool key --window "$xid" F5 2>/dev/null
wait_sim 'FRAME ' 10 || fail "F5 did not connect (second run)"

# -- the record folder on a missing drive
click "${top_screenshot[@]}"
deadline=$((SECONDS + 10))
until text=$(timeout 60 "$ZIVRA_WINE" "$dialog" Zivra 2>/dev/null | tr -d '\r') && [[ -n $text ]]; do
    ((SECONDS < deadline)) || fail "no warning box for the missing drive"
    sleep 0.2
done
[[ $text == "写 PNG 失败（0x"*"）：$missing:\\Zivra\\Zivra_"*".png" ]] ||
    fail "the warning says '$text'"
timeout 60 "$ZIVRA_WINE" "$dialog" Zivra --press ok >/dev/null || fail "could not answer the warning"
say "screenshot to a missing drive: '$text'"

# -- list and download failures on the page (board type 3's list)
fws 'list-error 3'
click "${top_firmware[@]}"
wait_pixels fw-list-error "$fw_list_line_area" "$red" 10 15 || fail "a failed list shows no red text"
say "firmware: a failed list shows its text in red"
fws "list-error off"
lines=1
for fault in 'download-error 5 2' 'wrong-md5 on'; do
    fws "$fault"
    # Closed and opened again: the page asks for the list anew.
    read -r x y < <(fw_close "$lines")
    click "$x" "$y"
    click "${top_firmware[@]}"
    wait_pixels fw-rows "$fw_list_line_area" 'r>0.7 && g>0.7 && b>0.7' 10 15 ||
        fail "no rows before the '$fault' download"
    lines=3
    read -r x y < <(fw_row 0)
    click "$x" "$y"
    read -r x y < <(fw_main 3)
    click "$x" "$y"
    wait_pixels fw-download-error "$(fw_status_area 3)" "$red" 20 30 || fail "'$fault': no red status"
    say "firmware: download with '$fault' ends in a red status"
    fws clear-faults
done

# -- the window closed during a download: every reply held back, so the download crawls.
read -r x y < <(fw_row 0)
click "$x" "$y"
fws "late 100"
read -r x y < <(fw_main 3)
click "$x" "$y"
wait_pixels fw-downloading "$(fw_status_area 3)" 'r>0.7 && g>0.7 && b>0.7' 20 10 ||
    fail "no download under way"
close_timed "during a download"
download_close_ms=$closed_ms
say "closing times: during a flash $flash_close_ms ms, during a download $download_close_ms ms"
say "PASS"
