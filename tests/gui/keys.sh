#!/usr/bin/env bash
# keys.sh [PATH/TO/Zivra.exe]: Zivra.exe started with malformed key settings (the firmware
# application key and the rendezvous client password given by their environment variables)
# warns before its window comes up: a message box titled "Zivra" names both settings and the
# form each must have, never the values; once it is answered the main window appears and closes
# with exit code 0. Exits 0 when all of that holds, 1 with a message naming the failed check.
# Builds nothing: build the win64 preset first (it also builds zivra_dialog and
# zivra_post_close).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

if [[ ${ZIVRA_KEYS_INNER:-} != 1 ]]; then
    ZIVRA_KEYS_INNER=1 exec env -u DISPLAY "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

exe=${1:-$ZIVRA_ROOT/build/win64/src/app/Zivra.exe}
dialog=$ZIVRA_ROOT/build/win64/tests/gui/zivra_dialog.exe
for f in "$exe" "$dialog"; do
    if [[ ! -f $f ]]; then
        echo "keys: FAIL: $f not found; build it with: cmake --preset win64 && cmake --build --preset win64" >&2
        exit 1
    fi
done

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/../../scripts/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"

pid=""
fail() {
    echo "keys: FAIL: $*" >&2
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
    exit "$rc"
}
trap cleanup EXIT

bad_key=NOT-A-KEY-0123456789abcdef
bad_password=12abc
ZIVRA_FIRMWARE_APP_KEY=$bad_key ZIVRA_RENDEZVOUS_PASSWORD=$bad_password "$ZIVRA_WINE" "$exe" &
pid=$!

zivra_find_window "$pid" '^Zivra$' 60 >/dev/null || fail "no warning box before the window"
text=$(timeout 60 "$ZIVRA_WINE" "$dialog" Zivra) || fail "the warning box could not be read"
text=${text//$'\r'/}
for want in \
    "the firmware application key (ZIVRA_FIRMWARE_APP_KEY) must be 32 lower-case hexadecimal characters." \
    "the rendezvous client password (ZIVRA_RENDEZVOUS_PASSWORD) must be a whole number from -2147483648 to 2147483647."; do
    [[ $text == *"$want"* ]] || fail "the warning box lacks '$want'; it says: $text"
done
for value in "$bad_key" "$bad_password"; do
    [[ $text != *"$value"* ]] || fail "the warning box shows the value '$value'"
done
[[ $text != *AccountAppKey* && $text != *"key prefix"* ]] ||
    fail "the warning box names settings that are not malformed: $text"
timeout 60 "$ZIVRA_WINE" "$dialog" Zivra --press ok >/dev/null || fail "the warning box could not be answered"

title="Zivra 2026.11.03.01"
zivra_find_window "$pid" "^$title\$" 60 >/dev/null || fail "the window did not appear after the warning"
zivra_post_close "$title" || fail "could not post WM_CLOSE to '$title'"
zivra_wait_exit "$pid" 30 || fail "Zivra.exe did not end within 30 s of WM_CLOSE"
pid=""
((ZIVRA_EXIT_CODE == 0)) || fail "Zivra.exe ended with exit code $ZIVRA_EXIT_CODE"
echo "keys: PASS: malformed key settings warned about by name, the window came up after"
