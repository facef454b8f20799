#!/usr/bin/env bash
# run-win-tests.sh [GTEST ARGS...]: runs the Windows test program
# build/win64/tests/zivra_win_tests.exe (or $ZIVRA_WIN_TESTS) under Wine with its heap checks,
# on a private Xvfb when DISPLAY is unset, and exits with its exit code (non-zero as well when
# Wine reported heap corruption). Arguments go to the test program, for example
#     tests/wine/run-win-tests.sh --gtest_filter='MainFrame*' --gtest_repeat=20
# Builds nothing: build the win64 preset first.
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

if [[ -z ${DISPLAY:-} ]]; then
    exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

exe=${ZIVRA_WIN_TESTS:-$ZIVRA_ROOT/build/win64/tests/zivra_win_tests.exe}
if [[ ! -f $exe ]]; then
    echo "run-win-tests: $exe not found; build it with: cmake --preset win64 && cmake --build --preset win64" >&2
    exit 2
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"

# Wine's heap checks: a block freed twice or a freed pointer handed back to the heap shows up
# as a "warn:heap" line (the tests would otherwise pass on a silently corrupted heap).
export WINEDEBUG=-all,warn+heap
heap_log=$(mktemp)
set +e
zivra_wine "$exe" "$@" 2> >(tee "$heap_log" >&2)
rc=$?
set -e
wait
if grep -q "warn:heap" "$heap_log"; then
    echo "run-win-tests: Wine reported heap corruption:" >&2
    grep -m 5 "warn:heap" "$heap_log" >&2
    if ((rc == 0)); then rc=1; fi
fi
rm -f "$heap_log"

# The private display goes away with this script; let Wine finish with it first.
if [[ ${ZIVRA_PRIVATE_XVFB:-} == 1 ]]; then
    zivra_wine_wait_idle
fi
exit "$rc"
