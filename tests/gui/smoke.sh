#!/usr/bin/env bash
# smoke.sh [PATH/TO/Zivra.exe]: the GUI smoke test. Starts Zivra.exe (default
# build/win64/src/app/Zivra.exe) under Wine on a private Xvfb, waits for its window, takes a
# screenshot of it (kept at build/artifacts/gui-smoke.png), checks the title and the background
# colour, closes the window as a user would and checks that the program ends with exit code 0.
# Exits 0 when all of that holds, 1 with a message naming the failed check otherwise.
# Builds nothing: build the win64 preset first (it also builds the zivra_post_close helper).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

# Always a private display: a window manager or other windows on a real one would change what
# the screenshot shows.
if [[ ${ZIVRA_SMOKE_INNER:-} != 1 ]]; then
    ZIVRA_SMOKE_INNER=1 exec env -u DISPLAY "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

title="Zivra 2026.11.03.01"
background=0A0D10
shot="$ZIVRA_ROOT/build/artifacts/gui-smoke.png"

exe=${1:-$ZIVRA_ROOT/build/win64/src/app/Zivra.exe}
if [[ ! -f $exe ]]; then
    echo "smoke: FAIL: $exe not found; build it with: cmake --preset win64 && cmake --build --preset win64" >&2
    exit 1
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"

# A private copy of the prefix: a wineserver of its own, so that closing "the window titled
# Zivra" cannot reach another script's Zivra.exe in the same prefix, and waiting for the
# prefix to go idle neither waits for nor kills another script's programs.
private_prefix=$(mktemp -d "${TMPDIR:-/tmp}/zivra-smoke-prefix.XXXXXX")
cp -a "$WINEPREFIX/." "$private_prefix/"
export WINEPREFIX=$private_prefix
# Pixels are read from this run's own picture; another run may be writing the kept one.
own_shot="$private_prefix/gui-smoke.png"

pid=""
fail() {
    echo "smoke: FAIL: $*" >&2
    exit 1
}
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    zivra_wine_wait_idle
    if [[ -f $own_shot ]]; then
        mkdir -p "$(dirname "$shot")"
        cp "$own_shot" "$shot.$$" && mv -f "$shot.$$" "$shot"
    fi
    rm -rf "$private_prefix"
    exit "$rc"
}
trap cleanup EXIT

"$ZIVRA_WINE" "$exe" &
pid=$!

xid=$(zivra_find_window "$pid" '^Zivra' 60) || fail "the Zivra window did not appear"

name=$(xdotool getwindowname "$xid")
[[ $name == "$title" ]] || fail "window title is '$name', expected '$title'"

# The client area must show the background colour. Check points spread over it (the X window
# is the client area; 40-pixel insets keep clear of any frame), the plot's one 20 pixels off its
# centre lines, clear of the axes and the grid. The first paint can trail the
# window's appearance by a moment, so look again for a few seconds before failing.
geometry=$(xdotool getwindowgeometry --shell "$xid") || fail "no geometry for window $xid"
width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
((width > 200 && height > 200)) || fail "window is only ${width}x${height}"
points=("40,40" "$((width - 41)),40" "40,$((height - 41))" "$((width - 41)),$((height - 41))"
    "$((width / 2 + 20)),$((height / 2 + 20))")
# The capture itself waits for the window to be viewable and wholly on the screen: X refuses
# to read a window that is being mapped, moved or resized at that moment.
deadline=$((SECONDS + 10))
while :; do
    zivra_capture_when_ready "$xid" "$own_shot" $((deadline - SECONDS > 0 ? deadline - SECONDS : 1)) ||
        fail "screenshot of window $xid failed"
    mapfile -t colours < <(zivra_pixels "$own_shot" "${points[@]}")
    wrong=()
    for i in "${!points[@]}"; do
        [[ ${colours[i]:-none} == "$background" ]] || wrong+=("${points[i]}=#${colours[i]:-none}")
    done
    # The left panel's first card (below the 48-pixel top bar at 96 DPI) in its card colour.
    card=$(zivra_pixels "$own_shot" 150,52)
    [[ $card == 14181D ]] || wrong+=("150,52=#$card (left panel card #14181D)")
    ((${#wrong[@]} == 0)) && break
    ((SECONDS < deadline)) || fail "client pixels are not #$background: ${wrong[*]} (screenshot $shot)"
    sleep 0.2
done

zivra_post_close "$title" || fail "could not post WM_CLOSE to '$title'"
zivra_wait_exit "$pid" 30 || fail "Zivra.exe did not end within 30 s of WM_CLOSE"
pid=""
((ZIVRA_EXIT_CODE == 0)) || fail "Zivra.exe ended with exit code $ZIVRA_EXIT_CODE"

echo "smoke: PASS: window '$title' ${width}x${height}, background #$background, closed with exit code 0"
echo "smoke: screenshot: $shot"
