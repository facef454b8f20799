#!/usr/bin/env bash
# run.sh: the main job. Installs what is missing (install-deps.sh), builds the win64 preset,
# starts Zivra.exe under Wine and saves a screenshot of its window once it has settled
# (build/artifacts/zivra-run.png; the path is printed).
#
# Without DISPLAY the program runs on a private Xvfb and is closed (WM_CLOSE) after the
# screenshot; the script then exits with the program's exit code. With DISPLAY the program
# stays open on that display until the user closes it.
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ZIVRA_ROOT

if [[ ${ZIVRA_RUN_INNER:-} != 1 ]]; then
    "$ZIVRA_ROOT/scripts/install-deps.sh"
    cd "$ZIVRA_ROOT"
    cmake --preset win64 >/dev/null
    cmake --build --preset win64 -j"$(nproc)"
    ZIVRA_RUN_INNER=1 exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

title="Zivra 2026.11.03.01"
exe="$ZIVRA_ROOT/build/win64/src/app/Zivra.exe"
shot="$ZIVRA_ROOT/build/artifacts/zivra-run.png"
private=${ZIVRA_PRIVATE_XVFB:-0}

# shellcheck source=SCRIPTDIR/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/gui-lib.sh
source "$ZIVRA_ROOT/scripts/gui-lib.sh"

pid=""
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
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

echo "run: starting $exe on display $DISPLAY"
"$ZIVRA_WINE" "$exe" &
pid=$!

xid=$(zivra_find_window "$pid" '^Zivra' 60) || {
    echo "run: the Zivra window did not appear" >&2
    exit 1
}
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
