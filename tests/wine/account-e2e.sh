#!/usr/bin/env bash
# account-e2e.sh: zivra-cli.exe login under Wine against zivra-account-sim (a Linux program) on
# loopback: accepted (plain and --json), rejected, throttled, junk and a decoy from another
# address before the reply, a reply of 4095 bytes, a host name, the server list of the per-user
# setting "Account"/"Servers" (written into the prefix's registry and removed again), the
# application key from the per-user setting "Keys"/"AccountAppKey" and from
# ZIVRA_ACCOUNT_APP_KEY (a malformed one refused before anything is sent), a silent
# server, a port where nothing listens, and passwords that must never reach the server. Exits
# non-zero when any check fails.
#
# Every simulator listens on an ephemeral port of 127.0.0.1 and reads its stdin from a FIFO
# this script holds open; they end with the script, whatever happens.
#
# Environment: ZIVRA_WIN_CLI (default build/win64/src/cli/zivra-cli.exe), ZIVRA_ACCOUNT_SIM
# (default: the native-asan build, built when missing), ZIVRA_E2E_DIR (work folder; default
# build/sim-account).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

# Wine needs a display for its desktop process; one private Xvfb serves the whole run.
if [[ -z ${DISPLAY:-} ]]; then
    exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"

log() { echo "account-e2e: $*" >&2; }

cli=${ZIVRA_WIN_CLI:-$ZIVRA_ROOT/build/win64/src/cli/zivra-cli.exe}
if [[ ! -f $cli ]]; then
    log "$cli not found; build it with: cmake --preset win64 && cmake --build --preset win64"
    exit 2
fi
sim=${ZIVRA_ACCOUNT_SIM:-$ZIVRA_ROOT/build/native-asan/tools/account-sim/zivra-account-sim}
if [[ ! -x $sim ]]; then
    if [[ -n ${ZIVRA_ACCOUNT_SIM:-} ]]; then
        log "ZIVRA_ACCOUNT_SIM=$sim is not an executable"
        exit 2
    fi
    log "building the simulator (native-asan)"
    (cd "$ZIVRA_ROOT" && cmake --preset native-asan >/dev/null &&
        cmake --build --preset native-asan --target zivra-account-sim -j3 >/dev/null)
fi

work=${ZIVRA_E2E_DIR:-$ZIVRA_ROOT/build/sim-account}
mkdir -p "$work"
work=$(cd "$work" && pwd)
run_dir=$(mktemp -d "$work/run.XXXXXX")

sim_pids=()
sim_fds=()
settings_key='HKCU\Software\Zivra\Zivra\Account'
keys_key='HKCU\Software\Zivra\Zivra\Keys'
setting_written=0
key_written=0
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$? fd pid
    trap - EXIT INT TERM HUP
    for fd in "${sim_fds[@]}"; do
        exec {fd}>&-
    done
    for pid in "${sim_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if ((setting_written)); then
        timeout 120 "$ZIVRA_WINE" reg delete "$settings_key" /v Servers /f >/dev/null 2>&1 || true
    fi
    if ((key_written)); then
        timeout 120 "$ZIVRA_WINE" reg delete "$keys_key" /v AccountAppKey /f >/dev/null 2>&1 ||
            true
    fi
    rm -rf "$run_dir"
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# start_sim TAG ARGS...: starts a simulator and sets sim_port to its port.
sim_port=0
start_sim() {
    local tag=$1
    shift
    local fifo=$run_dir/$tag.in events=$run_dir/$tag.events fd
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    sim_fds+=("$fd")
    "$sim" --bind 127.0.0.1 --port 0 "$@" <"$fifo" >"$events" 2>&1 &
    sim_pids+=("$!")
    local deadline=$((SECONDS + 30))
    until grep -q '^LISTENING ' "$events" 2>/dev/null; do
        if ((SECONDS >= deadline)) || ! kill -0 "${sim_pids[-1]}" 2>/dev/null; then
            log "simulator $tag did not start:"
            cat "$events" >&2 || true
            exit 2
        fi
        sleep 0.05
    done
    sim_port=$(awk '/^LISTENING / {print $3; exit}' "$events")
}

failures=0
# check NAME SERVERS PASSWORD_INPUT EXPECTED_CODE EXPECTED_STDOUT [ARGS...]: one zivra-cli.exe
# login of account 13800138000, the password text on its stdin.
check() {
    local name=$1 servers=$2 input=$3 want_code=$4 want_out=$5
    shift 5
    local out err code=0
    out=$(printf '%s' "$input" | ZIVRA_ACCOUNT_SERVERS=$servers timeout 120 \
        "$ZIVRA_WINE" "$cli" login 13800138000 "$@" 2>"$run_dir/err") || code=$?
    out=${out//$'\r'/}
    err=$(tr -d '\r' <"$run_dir/err")
    if [[ $code != "$want_code" || $out != "$want_out" ]]; then
        log "FAIL $name: exit $code (want $want_code), stdout:"
        printf '%s\n' "$out" >&2
        log "want:"
        printf '%s\n' "$want_out" >&2
        log "stderr: $err"
        failures=$((failures + 1))
    else
        log "ok   $name"
    fi
}

tel=13800138000

start_sim accepting --account "$tel:123456:4711,4712,0,-3"
accepting=127.0.0.1:$sim_port
check "accepted" "$accepting" $'123456\n' 0 $'accepted: 4 devices\n4711\n4712'
check "accepted, --json, leading zeros" "$accepting" $'00123456\r\n' 0 \
    '{"deviceCount":4,"deviceIds":[4711,4712],"outcome":"accepted"}' --json
check "rejected" "$accepting" $'654321\n' 6 'rejected: wrong account or password'
check "host name" "localhost:${accepting#*:}" $'123456\n' 0 $'accepted: 4 devices\n4711\n4712'

# The per-user setting "Account"/"Servers" when the environment names no server.
setting_written=1
if ! timeout 120 "$ZIVRA_WINE" reg add "$settings_key" /v Servers /t REG_SZ /d "$accepting" /f \
    >/dev/null 2>&1; then
    log "writing the setting Account/Servers failed"
    exit 2
fi
check "the setting Account/Servers" "" $'123456\n' 0 $'accepted: 4 devices\n4711\n4712'
check "the environment before the setting" "127.0.0.1:1" $'123456\n' 8 \
    'no server: no account server answered (tried 127.0.0.1:1)'
timeout 120 "$ZIVRA_WINE" reg delete "$settings_key" /v Servers /f >/dev/null 2>&1 || true
setting_written=0

# The application key: the setting Keys/AccountAppKey, then ZIVRA_ACCOUNT_APP_KEY over it.
key_a=0123456789abcdef0123456789abcdef
key_b=fedcba9876543210fedcba9876543210
start_sim key_a --account "$tel:1:9" --key "$key_a"
with_key_a=127.0.0.1:$sim_port
start_sim key_b --account "$tel:1:9" --key "$key_b"
with_key_b=127.0.0.1:$sim_port
check "the built-in key where the server wants another" "$with_key_a" $'1\n' 6 \
    'rejected: wrong account or password'
key_written=1
if ! timeout 120 "$ZIVRA_WINE" reg add "$keys_key" /v AccountAppKey /t REG_SZ /d "$key_a" /f \
    >/dev/null 2>&1; then
    log "writing the setting Keys/AccountAppKey failed"
    exit 2
fi
check "the setting Keys/AccountAppKey" "$with_key_a" $'1\n' 0 $'accepted: 1 device\n9'
ZIVRA_ACCOUNT_APP_KEY=$key_b check "ZIVRA_ACCOUNT_APP_KEY before the setting" "$with_key_b" \
    $'1\n' 0 $'accepted: 1 device\n9'
timeout 120 "$ZIVRA_WINE" reg add "$keys_key" /v AccountAppKey /t REG_SZ /d "${key_a^^}" /f \
    >/dev/null 2>&1
check "a malformed setting Keys/AccountAppKey" "$with_key_a" $'1\n' 2 ''
if ! grep -q 'the setting Keys/AccountAppKey' "$run_dir/err" || grep -qi "$key_a" "$run_dir/err"; then
    log "FAIL the malformed key's error: $(tr -d '\r' <"$run_dir/err")"
    failures=$((failures + 1))
fi
timeout 120 "$ZIVRA_WINE" reg delete "$keys_key" /v AccountAppKey /f >/dev/null 2>&1 || true
key_written=0
if [[ $(grep -c '^REQUEST' "$run_dir/key_a.events") != 2 ]]; then
    log "FAIL the server with key A should have seen 2 requests (the malformed key sends none)"
    failures=$((failures + 1))
fi

start_sim throttling --throttle 0
check "throttled, RT 0" "127.0.0.1:$sim_port" $'1\n' 7 'throttled: try again in 1 s'

start_sim noisy --account "$tel:1:9" --junk --decoy-from 127.0.0.2:0
check "junk and a decoy from another host first" "127.0.0.1:$sim_port" $'1\n' 0 \
    $'accepted: 1 device\n9'

start_sim decoy_port --account "$tel:1:9" --decoy-from 127.0.0.1:0
check "a decoy from another port first" "127.0.0.1:$sim_port" $'1\n' 0 $'accepted: 1 device\n9'

start_sim padded --account "$tel:1:9" --pad-to 4095
check "a reply of 4095 bytes" "127.0.0.1:$sim_port" $'1\n' 0 $'accepted: 1 device\n9'

start_sim oversize --account "$tel:1:9" --pad-to 4096
oversize=127.0.0.1:$sim_port
start_sim silent --silent
silent=127.0.0.1:$sim_port
check "a silent server, then one whose reply is 4096 bytes" "$silent,$oversize" $'1\n' 8 \
    "no server: no account server answered (tried $silent, $oversize)"

# A port where nothing listens any more: the system reports it unreachable at once.
start_sim gone
gone=127.0.0.1:$sim_port
kill -TERM "${sim_pids[-1]}"
wait "${sim_pids[-1]}" 2>/dev/null || true
check "nothing listening, then the accepting server" "$gone,$accepting" $'123456\n' 0 \
    $'accepted: 4 devices\n4711\n4712'

start_sim guarded --account "$tel:1"
for input in '' $'12a\n' $'12345678901\n' $'2147483648\n'; do
    check "password '${input%$'\n'}' refused" "127.0.0.1:$sim_port" "$input" 2 ''
done
if grep -q '^REQUEST' "$run_dir/guarded.events"; then
    log "FAIL a refused password reached the server"
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    log "$failures check(s) failed"
    exit 1
fi
log "all checks passed"
