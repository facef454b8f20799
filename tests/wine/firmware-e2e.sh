#!/usr/bin/env bash
# firmware-e2e.sh [GTEST ARGS...]: the firmware update end to end under Wine against the Linux
# simulators:
#   - starts zivra-fwserver twice on loopback (one serving an image for board type 3, one silent)
#     and zivra-instrument on a pseudo-terminal with a stable link, mapped to COM17;
#   - runs tests/wine/run-win-tests.sh --gtest_filter='FirmwareE2eWin*' with ZIVRA_FW_E2E_*
#     naming the servers, the image, the port and the simulated flash;
#   - runs zivra-cli.exe fw list, fw download and flash through the same simulators, with the
#     server list in fwserver.txt below the prefix's APPDATA, and checks their output, exit
#     codes and the image in the simulated flash;
#   - removes the COM link and stops the simulators, whatever happens.
# Environment: ZIVRA_INSTRUMENT and ZIVRA_FWSERVER (simulator programs; default: the native-asan
# build, built when missing), ZIVRA_FW_E2E_DIR (work folder; default build/sim-fw).
set -euo pipefail

ZIVRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ZIVRA_ROOT

if [[ -z ${DISPLAY:-} ]]; then
    exec "$ZIVRA_ROOT/scripts/with-xvfb.sh" "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$ZIVRA_ROOT/scripts/wine-env.sh"

work=${ZIVRA_FW_E2E_DIR:-$ZIVRA_ROOT/build/sim-fw}
mkdir -p "$work"
work=$(cd "$work" && pwd)
dosdevices=$WINEPREFIX/dosdevices
com=com17
cli=${ZIVRA_WIN_CLI:-$ZIVRA_ROOT/build/win64/src/cli/zivra-cli.exe}

winpath() {
    local p=${1//\//\\}
    printf 'Z:%s' "$p"
}
log() { echo "firmware-e2e: $*" >&2; }

exec {lock_fd}>"$work/.lock"
if ! flock -w 600 "$lock_fd"; then
    log "another run holds $work/.lock"
    exit 2
fi

asan=$ZIVRA_ROOT/build/native-asan
sim=${ZIVRA_INSTRUMENT:-$asan/tools/instrument-sim/zivra-instrument}
fwsim=${ZIVRA_FWSERVER:-$asan/tools/fw-server/zivra-fwserver}
if [[ ! -x $sim || ! -x $fwsim ]]; then
    log "building the simulators (native-asan)"
    (cd "$ZIVRA_ROOT" && cmake --preset native-asan >/dev/null &&
        cmake --build --preset native-asan --target zivra-instrument zivra-fwserver -j3 >/dev/null)
fi
if [[ ! -f $cli ]]; then
    log "$cli not found; build the win64 preset first"
    exit 2
fi

pids=()
fds=()
# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
    local rc=$?
    trap - EXIT INT TERM HUP
    local fd pid
    for fd in "${fds[@]}"; do
        { echo quit >&"$fd"; } 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for fd in "${fds[@]}"; do
        exec {fd}>&-
    done
    if [[ -L $dosdevices/$com && $(readlink "$dosdevices/$com") == "$work"/* ]]; then
        rm -f "$dosdevices/$com"
    fi
    rm -f "$work"/*.cmd
    if [[ -n ${fwserver_txt:-} ]]; then
        rm -f "$fwserver_txt"
        if [[ -e $work/fwserver.txt.saved ]]; then
            mv "$work/fwserver.txt.saved" "$fwserver_txt"
        fi
    fi
    zivra_wine_wait_idle
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

zivra_wine_wait_idle

# start TAG PROGRAM ARGS...: a simulator reading TAG.cmd (a FIFO held open here) and writing
# TAG.events.
start() {
    local tag=$1 program=$2 fd
    shift 2
    rm -f "$work/$tag.cmd"
    mkfifo "$work/$tag.cmd"
    exec {fd}<>"$work/$tag.cmd"
    fds+=("$fd")
    : >"$work/$tag.events"
    "$program" "$@" <"$work/$tag.cmd" >"$work/$tag.events" 2>&1 &
    pids+=("$!")
}
# wait_line TAG REGEX: until the simulator's events show a matching line (bounded).
wait_line() {
    local deadline=$((SECONDS + 30))
    until grep -qE "$2" "$work/$1.events" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            log "$1 never printed /$2/; its output:"
            cat "$work/$1.events" >&2 || true
            exit 2
        fi
        sleep 0.05
    done
}

head -c 3000 /dev/urandom >"$work/image.bin"
rm -f "$work/flash.bin" "$work/tty"
start fws "$fwsim" --firmware "3:main-1.2.4.bin:1020400:$work/image.bin"
start silent "$fwsim" --fault "silent on"
start inst "$sim" --link "$work/tty" --fw-image "1020400=$work/image.bin" \
    --flash-out "$work/flash.bin" --reboot-ms 100
wait_line fws '^UDP '
wait_line silent '^UDP '
wait_line inst '^PTY '
server=127.0.0.1:$(awk '/^UDP /{print $2; exit}' "$work/fws.events")
silent=127.0.0.1:$(awk '/^UDP /{print $2; exit}' "$work/silent.events")

if [[ -e $dosdevices/$com || -L $dosdevices/$com ]]; then
    log "$dosdevices/$com exists and is not ours; not touching it"
    exit 2
fi
ln -s "$work/tty" "$dosdevices/$com"

export ZIVRA_FW_E2E_SERVER=$server ZIVRA_FW_E2E_SILENT_SERVER=$silent ZIVRA_FW_E2E_PORT=COM17
ZIVRA_FW_E2E_IMAGE=$(winpath "$work/image.bin")
ZIVRA_FW_E2E_FLASH=$(winpath "$work/flash.bin")
export ZIVRA_FW_E2E_IMAGE ZIVRA_FW_E2E_FLASH

set +e
"$ZIVRA_ROOT/tests/wine/run-win-tests.sh" --gtest_filter='FirmwareE2eWin*' "$@"
rc=$?
set -e
if ((rc != 0)); then
    log "Windows tests failed ($rc); simulator events in $work/*.events"
    exit "$rc"
fi

# zivra-cli.exe with its candidates in fwserver.txt below the prefix's APPDATA (Wine sets
# APPDATA from the prefix's profile, whatever the environment says). A file already there is
# put back afterwards.
appdata_win=$(timeout 120 "$ZIVRA_WINE" cmd /c echo %APPDATA% | tr -d '\r')
appdata=$(timeout 120 "$ZIVRA_WINE" winepath -u "$appdata_win" | tr -d '\r')
if [[ -z $appdata || $appdata != "$WINEPREFIX"/* ]]; then
    log "APPDATA of the prefix not found (got '$appdata_win' -> '$appdata')"
    exit 2
fi
fwserver_txt=$appdata/Zivra/fwserver.txt
mkdir -p "$appdata/Zivra"
if [[ -e $fwserver_txt ]]; then
    mv "$fwserver_txt" "$work/fwserver.txt.saved"
fi
printf '%s\r\n' "$server" >"$fwserver_txt"
rm -f "$work/flash.bin" "$work/got.bin"
failures=0
check() {
    local what=$1 expected=$2 actual=$3
    if [[ $expected != "$actual" ]]; then
        log "FAILED: $what: expected [$expected], got [$actual]"
        failures=$((failures + 1))
    else
        log "ok: $what"
    fi
}
cli_run() {
    set +e
    WINEDEBUG=-all timeout 120 "$ZIVRA_WINE" "$cli" "$@" \
        >"$work/cli.out" 2>"$work/cli.err"
    cli_rc=$?
    set -e
}
md5=$(md5sum "$work/image.bin" | cut -d' ' -f1)

cli_run fw list 3
check "fw list exit code" 0 "$cli_rc"
check "fw list line" "main-1.2.4.bin	1.2.4	1020400	3000	$md5" "$(tr -d '\r' <"$work/cli.out")"

cli_run fw download 3 main-1.2.4.bin --out "$(winpath "$work/got.bin")"
check "fw download exit code" 0 "$cli_rc"
check "downloaded image" "$md5" "$(md5sum <"$work/got.bin" | cut -d' ' -f1)"

cli_run flash COM17 "$(winpath "$work/got.bin")" --expect 1.2.4
check "flash exit code" 0 "$cli_rc"
check "flash result line" "[100%] 升级成功" "$(tr -d '\r' <"$work/cli.out" | tail -n 1)"
check "image in the simulated flash" "$md5" "$(md5sum <"$work/flash.bin" | cut -d' ' -f1)"

cli_run flash COM17 "$(winpath "$work/got.bin")" --expect 1.2.5
check "flash with another version: exit code" 11 "$cli_rc"
check "flash with another version: message" "zivra-cli: 升级未生效：设备回读 v1.2.4，目标 v1.2.5" \
    "$(tr -d '\r' <"$work/cli.err")"

if ((failures > 0)); then
    log "$failures zivra-cli.exe checks failed; outputs in $work/cli.out, $work/cli.err"
    exit 1
fi
log "all firmware checks passed"
