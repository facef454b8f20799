#!/usr/bin/env bash
# with-xvfb.sh CMD [ARGS...]: runs CMD with an X display and returns its exit code.
#
# With DISPLAY set, CMD simply runs on that display. Without it, a private Xvfb (1920x1080x24,
# no TCP) is started on a free display number, CMD runs once the server answers, and the server
# is stopped afterwards whatever happens. CMD then sees ZIVRA_PRIVATE_XVFB=1, so it knows that
# nothing it leaves on the display will survive (see zivra_wine_wait_idle in wine-env.sh).
set -euo pipefail

if (($# == 0)); then
    echo "usage: with-xvfb.sh CMD [ARGS...]" >&2
    exit 2
fi

if [[ -n ${DISPLAY:-} ]]; then
    exec "$@"
fi

for tool in Xvfb xdpyinfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "with-xvfb: $tool is missing (run scripts/install-deps.sh)" >&2
        exit 2
    fi
done

xvfb_pid=""
cmd_pid=""
display_file=$(mktemp)

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    if [[ -n $cmd_pid ]] && kill -0 "$cmd_pid" 2>/dev/null; then
        kill -TERM "$cmd_pid" 2>/dev/null || true
        wait "$cmd_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]]; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        # Xvfb ends within moments of SIGTERM; do not hang on one that does not.
        for _ in $(seq 50); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$display_file"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# -displayfd: Xvfb picks a free display number itself and writes it once it listens.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" \
    >/dev/null 2>&1 </dev/null &
xvfb_pid=$!

display=""
deadline=$((SECONDS + 30))
while :; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "with-xvfb: Xvfb exited at start-up" >&2
        exit 2
    fi
    read -r display <"$display_file" || true
    if [[ -n $display ]] && DISPLAY=":$display" xdpyinfo >/dev/null 2>&1; then
        break
    fi
    if ((SECONDS >= deadline)); then
        echo "with-xvfb: Xvfb did not answer within 30 s" >&2
        exit 2
    fi
    sleep 0.1
done

export DISPLAY=":$display"
export ZIVRA_PRIVATE_XVFB=1
# In the background so that a signal to this script reaches the trap at once; stdin is passed
# on explicitly (a background job would otherwise read /dev/null).
"$@" <&0 &
cmd_pid=$!
set +e
wait "$cmd_pid"
rc=$?
set -e
cmd_pid=""
exit "$rc"
