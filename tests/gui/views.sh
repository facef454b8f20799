#!/usr/bin/env bash
# views.sh [--dpi 144]: GUI tests of the drawn views (top bar, waveform view, measurement bar).
# Starts the view host (build/win64/tests/gui/zivra_view_host.exe) under Wine on a private
# Xvfb in a few configurations, checks screenshot pixels at the places the layout puts grid,
# axes, traces, zero tabs, legend, trigger markers, cursors, limits, cards and buttons, drives
# the mouse with xdotool and checks the callbacks the host prints. With --dpi 144 the same runs
# happen in a prefix of its own set to 144 DPI: every expected place is the 96-DPI place in DIP,
# scaled by 1.5, and the plot the view reports in DIP must be the same.
# Screenshots are kept in build/artifacts/views-*.png. Exits 0 when every check holds, 1 with
# the failed checks listed otherwise. Builds nothing: build the win64 preset first.
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

dpi=96
if [[ ${1:-} == --dpi ]]; then
    dpi=${2:?--dpi needs a value}
fi
if [[ ${ZIVRA_VIEWS_INNER:-} != 1 ]]; then
    ZIVRA_VIEWS_INNER=1 exec env -u DISPLAY "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

host_exe=$ZIVRA_ROOT/build/win64/tests/gui/zivra_view_host.exe
if [[ ! -f $host_exe ]]; then
    echo "views: FAIL: $host_exe not found; build the win64 preset" >&2
    exit 1
fi
if ((dpi != 96)); then
    # A prefix of its own, so that the other tests keep 96 DPI whatever happens here.
    export ZIVRA_WINEPREFIX=$ZIVRA_ROOT/build/wine-prefix-$dpi
fi
# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"
if ((dpi != 96)); then
    timeout 120 "$ZIVRA_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$dpi" /f >/dev/null 2>&1
    zivra_wine_wait_idle
fi

scale=$(awk -v d="$dpi" 'BEGIN { printf "%.6f", d / 96 }')
artifacts=$ZIVRA_ROOT/build/artifacts
mkdir -p "$artifacts"
out=$(mktemp)
pid=""
failures=()

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    stop_host
    rm -f "$out"
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT

fail() {
    failures+=("$*")
    echo "views: FAIL: $*" >&2
}

stop_host() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    pid=""
}

# wait_line REGEX SECONDS: until the host printed a line matching REGEX.
wait_line() {
    local regex=$1 deadline=$((SECONDS + $2))
    until grep -qE -- "$regex" "$out"; do
        if ((SECONDS >= deadline)); then
            return 1
        fi
        sleep 0.1
    done
}

xid=""
start_host() {
    : >"$out"
    "$ZIVRA_WINE" "$host_exe" "$@" >"$out" 2>/dev/null &
    pid=$!
    xid=$(zivra_find_window "$pid" '^Zivra view host$' 60) || {
        fail "the view host did not show its window ($*)"
        return 1
    }
    wait_line '^ready ' 60 || {
        fail "the view host did not report ready ($*)"
        return 1
    }
    local ready
    ready=$(grep -m1 '^ready ' "$out")
    [[ $ready == *" dpi=$dpi "* ]] || fail "host reports '${ready%% top*}', expected dpi=$dpi"
    [[ $ready == *" plot=8,36,608,436" ]] ||
        fail "plot in DIP is '${ready##* plot=}', expected 8,36,608,436 at every DPI"
}

# px DIP: the pixel of a coordinate in device-independent pixels.
px() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }'; }

# shot NAME: a screenshot of the host once it shows something and has stopped changing.
shot() {
    local file=$artifacts/views-$1-$dpi.png deadline=$((SECONDS + 20))
    while :; do
        zivra_capture_settled "$xid" "$file"
        # The first frames of a new window can read back black.
        [[ $(zivra_pixels "$file" "$(px 4),$(px 4)") != 000000 ]] && break
        ((SECONDS < deadline)) || break
        sleep 0.3
    done
    echo "$file"
}

# Checks: LABEL X Y RRGGBB [R]: the colour at (X, Y) DIP of the host window, or within R pixels
# of it for lines whose pixel row depends on rounding.
labels=() points=() colours=() radii=()
check() {
    labels+=("$1")
    points+=("$2 $3")
    colours+=("$4")
    radii+=("${5:-0}")
}
verify() {
    local file=$1 all=() owner=() i x y dx dy r
    for i in "${!labels[@]}"; do
        read -r x y <<<"${points[i]}"
        x=$(px "$x")
        y=$(px "$y")
        r=${radii[i]}
        for ((dx = -r; dx <= r; dx++)); do
            for ((dy = -r; dy <= r; dy++)); do
                all+=("$((x + dx)),$((y + dy))")
                owner+=("$i")
            done
        done
    done
    local got=()
    mapfile -t got < <(zivra_pixels "$file" "${all[@]}")
    local found=()
    for i in "${!all[@]}"; do
        if [[ ${got[i]^^} == "${colours[owner[i]]}" ]]; then
            found[owner[i]]=1
        fi
    done
    for i in "${!labels[@]}"; do
        if [[ -z ${found[i]:-} ]]; then
            local seen=() k
            for k in "${!all[@]}"; do
                ((owner[k] == i)) && seen+=("${got[k]}")
            done
            fail "${labels[i]}: expected #${colours[i]} at (${points[i]// /,}) DIP, saw ${seen[*]} ($file)"
        fi
    done
    labels=() points=() colours=() radii=()
}

# drag X1 Y1 X2 Y2 (DIP): press, move, release, as a user would.
drag() {
    xdotool mousemove --window "$xid" "$(px "$1")" "$(px "$2")"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.3
    xdotool mousemove --window "$xid" "$(px "$(((${1%.*} + ${3%.*}) / 2))")" "$(px "$(((${2%.*} + ${4%.*}) / 2))")"
    sleep 0.2
    xdotool mousemove --window "$xid" "$(px "$3")" "$(px "$4")"
    sleep 0.3
    xdotool mouseup 1
}
click() {
    xdotool mousemove --window "$xid" "$(px "$1")" "$(px "$2")"
    sleep 0.2
    xdotool click 1
}
expect_line() {
    wait_line "^$1\$" 10 || fail "expected the host to print '$1'; it printed: $(tr '\n' ';' <"$out")"
}

# Layout of the host in DIP: top bar 0..48, waveform view 48..492 (plot 8,36 .. 608,436 inside
# it, so plot y + 48 here), measurement bar 492..556; 616 wide.
W=48 # waveform view top

echo "views: $dpi DPI"

# 1. Static picture with time cursors and a ready, stopped device.
start_host --cursor time --ready
file=$(shot static)
check "view background" 4 $((W + 200)) 161A1F
check "plot background" 530 $((W + 300)) 0A0D10
check "plot background between the square's levels" 133 $((W + 316)) 0A0D10
check "vertical grid line" 508 $((W + 250)) 232A31 1
check "horizontal grid line" 530 $((W + 336)) 232A31 1
check "plot border" 8 $((W + 300)) 39424C 1
check "minor tick at the top edge" 578 $((W + 39)) 232A31 1
check "horizontal axis" 530 $((W + 236)) FF8C1A 1
check "vertical axis" 308 $((W + 250)) FF8C1A 1
check "CH1 sine at its crest" 58 $((W + 76)) 2196F3 1
check "CH2 square, high level" 133 $((W + 276)) 4CAF50 1
check "CH2 square, low level" 83 $((W + 356)) 4CAF50 1
check "CH3 triangle" 133 $((W + 431)) FF9800 1
check "CH1 zero tab" 40 $((W + 156)) 2196F3
check "CH2 zero tab" 40 $((W + 316)) 4CAF50
check "CH4 zero tab clamped to the top" 40 $((W + 50)) E91E63
check "CH3 zero tab clamped to the bottom" 40 $((W + 422)) FF9800
check "legend box" 12 $((W + 22)) 21272E
check "legend colour square" 24 $((W + 22)) 2196F3
check "trigger position marker" 304 $((W + 40)) FF8C1A
check "trigger level marker" 604 $((W + 131)) FF8C1A
check "XY cloud at 45 degrees" 379 $((W + 165)) 9C27B0 1
check "XY cloud bottom" 308 $((W + 336)) 9C27B0 1
check "XY cloud top" 308 $((W + 136)) 9C27B0 1
check "XY origin dot" 308 $((W + 236)) 9C27B0
check "time cursor A" 208 $((W + 320)) 2196F3 1
check "time cursor B" 408 $((W + 320)) E8B33A 1
# Six cards (four cursor, two measurement) at 616 DIP: (616 - 200 - 40) / 6 < 88, so 88 wide.
check "cursor card fill" 20 540 1A2733
check "second card starts at 16 + 96" 114 540 1A2733
check "gap between cards" 108 540 0A0D10
check "measurement card fill" 404 540 2A2320
check "bar separator" 300 492 262D34
check "top bar accent" 18 24 2196F3
check "settings icon dim" 450 24 8A939C 1
check "run icon dim while stopped" 479 24 8A939C
check "pause icon bright while stopped" 511 24 C8CDD2
check "firmware icon bright" 552 24 C8CDD2
check "screenshot icon bright" 588 18 C8CDD2
verify "$file"
# Texts: the title and the Chinese login text must leave glyphs (not nothing).
if [[ $(convert "$file" -crop "$(px 120)x$(px 20)+$(px 32)+$(px 14)" -format '%k' info:) -lt 3 ]]; then
    fail "no title text drawn ($file)"
fi
if [[ $(convert "$file" -crop "$(px 80)x$(px 20)+$(px 336)+$(px 14)" -format '%k' info:) -lt 3 ]]; then
    fail "no login text (未登录) drawn ($file)"
fi
wait_line '^cards 光标A=4.00 ms\|光标B=8.00 ms\|ΔT=4.00 ms\|1/ΔT=250 Hz$' 5 ||
    fail "time cursor cards not reported: $(grep '^cards' "$out" | tail -1)"

# Hover: an enabled button lights up.
xdotool mousemove --window "$xid" "$(px 444)" "$(px 14)"
sleep 1
file=$(shot hover)
check "hovered settings button" 431 24 1C2228
verify "$file"
stop_host

# 2. Dragging and clicking (device not ready).
start_host
shot drag-start >/dev/null
drag 20 $((W + 316)) 20 5
expect_line "zero 7 1 14"
drag 20 $((W + 316)) 20 540
expect_line "zero 7 1 386"
drag 308 $((W + 40)) 458 $((W + 40))
expect_line "trigger-position 450"
drag 604 $((W + 131)) 604 $((W + 56))
expect_line "trigger-level 2000"
xdotool mousemove --window "$xid" "$(px 480)" "$(px 14)"
sleep 1
file=$(shot disabled-hover)
check "no highlight on a disabled button" 467 24 0A0D10
verify "$file"
click 480 24
click 444 24
click 588 24
wait_line '^action Screenshot$' 10 || fail "the screenshot button reported nothing"
actions=$(grep '^action ' "$out" | tr '\n' ';')
[[ $actions == "action Settings;action Screenshot;" ]] ||
    fail "top bar actions were '$actions', expected Settings then Screenshot (run is disabled)"
stop_host

# 3. Voltage cursors and the measurement bar's recording item.
start_host --cursor voltage --recording 0 --ready --running --login 2,2
file=$(shot voltage)
check "voltage cursor A" 530 $((W + 186)) 2196F3 1
check "voltage cursor B" 530 $((W + 286)) E8B33A 1
check "run icon green while running" 479 24 4CAF50
check "pause icon dim while running" 511 24 8A939C
verify "$file"
wait_line '^cards CH1 光标A=-600 mV\|CH1 光标B=-2.60 V\|ΔV=2.00 V$' 5 ||
    fail "voltage cursor cards not reported: $(grep '^cards' "$out" | tail -1)"
stop_host

# 4. Level limits hit by CH1: the bands blink, nothing else changes.
start_host --limits
expect_line "hits ul,-,-,-"
sleep 1
# Raw captures about 125 ms apart (converting comes later, so that it does not stretch the
# interval): over two seconds both phases of the 250 ms blink must show.
raws=()
for i in $(seq 0 15); do
    raws+=("$artifacts/views-blink$i-$dpi.xwd")
    xwd -silent -id "$xid" >"${raws[i]}"
    sleep 0.1
done
shots=()
for i in "${!raws[@]}"; do
    shots+=("${raws[i]%.xwd}.png")
    convert "xwd:${raws[i]}" "png:${shots[i]}"
    rm -f "${raws[i]}"
done
differing=0
for i in $(seq 1 $((${#shots[@]} - 1))); do
    if ! compare -metric AE "${shots[0]}" "${shots[i]}" null: 2>/dev/null; then
        differing=$((differing + 1))
        # The box around every changed pixel: only the two limits' bands, lines and labels
        # (upper at view y 96..113, lower at 196..213) may change.
        box=$(compare "${shots[0]}" "${shots[i]}" -compose src -highlight-color white \
            -lowlight-color black miff:- 2>/dev/null | convert - -trim -format '%w %h %X %Y' info: ||
            true)
        read -r _ bh bx by <<<"${box//+/}"
        if ((by < $(px $((W + 95))) || by + bh > $(px $((W + 215))) + 1 || bx < $(px 7))); then
            fail "blinking changed pixels outside the limits: box (w h x y) $box (${shots[0]} vs ${shots[i]})"
        fi
    fi
done
((differing > 0)) || fail "16 screenshots over 2 s are identical: the hit limits do not blink"
# The upper limit line of CH1 (zero 120, 1000 mV) lies at view y 106; 26 DIP higher is 1520 mV.
# (Drag targets are even DIP, whole pixels at 144 DPI as well.)
drag 300 $((W + 106)) 300 $((W + 80))
expect_line "limit 0 upper 1520"
stop_host

# 5. The virtual set as the current source: its XY handle can be dragged, the device's tabs not.
start_host --current 0
shot xy >/dev/null
drag 312 $((W + 240)) 100 $((W + 100))
expect_line "origin 0 0 92 64"
drag 20 $((W + 316)) 20 5
sleep 1
if grep -q '^zero ' "$out"; then
    fail "a tab of a source that is not current was dragged: $(grep '^zero ' "$out")"
fi
stop_host

if ((${#failures[@]})); then
    echo "views: ${#failures[@]} check(s) failed at $dpi DPI" >&2
    exit 1
fi
echo "views: PASS at $dpi DPI (screenshots in $artifacts/views-*-$dpi.png)"
