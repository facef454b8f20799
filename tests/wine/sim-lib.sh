# shellcheck shell=bash
# Sourced by the Wine scripts that put simulated instruments behind COM ports of the test
# prefix (serial-e2e.sh, shell-e2e.sh), after scripts/wine-env.sh:
#
#     source "$ZIVRA_ROOT/tests/wine/sim-lib.sh"
#     zivra_sim_init WORKDIR           # the work folder; takes its lock, finds the simulator
#
#   zivra_sim_start TAG LINK ARGS...   zivra-instrument --verbose --link LINK ARGS, reading its
#                                      commands from WORKDIR/TAG.cmd (a FIFO held open by this
#                                      shell) and writing its events to WORKDIR/TAG.events
#   zivra_sim_wait_started TAG...      wait (30 s at most) until each has its terminal
#   zivra_sim_command TAG LINE         write one command line to a simulator
#   zivra_com_link NAME TARGET         dosdevices/NAME -> TARGET (refuses a NAME that is not ours)
#   zivra_usb_register ID PORT [FRIENDLY]
#                                      a USB device USB\VID_0483&PID_5740\ID of the Ports class
#                                      with Device Parameters\PortName = PORT (no PortName when
#                                      PORT is empty), as the USB driver stack would register it
#   zivra_usb_unregister ID            remove it again
#   zivra_com_unlink NAME...           remove our COM links (leftovers of a killed run)
#   zivra_winpath PATH                 the Windows path of a Unix path (Z: drive)
#   zivra_sim_cleanup                  quits the simulators, removes the COM links and the USB
#                                      devices made here; call it from the EXIT trap
#   zivra_sim_log ...                  a message on stderr
#
# One run per work folder at a time: the COM numbers and the registry entries are fixed.

ZIVRA_SIM_DEVICE_KEY='HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_0483&PID_5740'
_zivra_usb_key='HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\VID_0483&PID_5740'
_zivra_ports_class='{4D36E978-E325-11CE-BFC1-08002BE10318}'
_zivra_sim_pids=()
_zivra_sim_fds=()
declare -A _zivra_sim_fd_of=()
_zivra_com_links=()
_zivra_usb_ids=()

zivra_sim_log() { echo "${ZIVRA_SIM_LOG_TAG:-sim-lib}: $*" >&2; }

zivra_winpath() {
    local p=${1//\//\\}
    printf 'Z:%s' "$p"
}

zivra_sim_init() {
    ZIVRA_SIM_WORK=$1
    mkdir -p "$ZIVRA_SIM_WORK"
    ZIVRA_SIM_WORK=$(cd "$ZIVRA_SIM_WORK" && pwd)
    exec {_zivra_sim_lock_fd}>"$ZIVRA_SIM_WORK/.lock"
    if ! flock -w 600 "$_zivra_sim_lock_fd"; then
        zivra_sim_log "another run holds $ZIVRA_SIM_WORK/.lock"
        return 1
    fi
    ZIVRA_SIM_PROGRAM=${ZIVRA_INSTRUMENT:-$ZIVRA_ROOT/build/native-asan/tools/instrument-sim/zivra-instrument}
    if [[ ! -x $ZIVRA_SIM_PROGRAM ]]; then
        if [[ -n ${ZIVRA_INSTRUMENT:-} ]]; then
            zivra_sim_log "ZIVRA_INSTRUMENT=$ZIVRA_SIM_PROGRAM is not an executable"
            return 1
        fi
        zivra_sim_log "building the simulator (native-asan)"
        (cd "$ZIVRA_ROOT" && cmake --preset native-asan >/dev/null &&
            cmake --build --preset native-asan --target zivra-instrument -j8 >/dev/null) || return 1
    fi
}

zivra_sim_start() {
    local tag=$1 link=$2
    shift 2
    local fifo=$ZIVRA_SIM_WORK/$tag.cmd events=$ZIVRA_SIM_WORK/$tag.events fd
    rm -f "$fifo" "$link"
    mkfifo "$fifo"
    # Held open read-write for the whole run: the simulator never sees end of input when a test
    # closes its own writing end, and the open does not wait for a reader.
    exec {fd}<>"$fifo"
    _zivra_sim_fds+=("$fd")
    _zivra_sim_fd_of[$tag]=$fd
    : >"$events"
    "$ZIVRA_SIM_PROGRAM" --verbose --link "$link" "$@" <"$fifo" >"$events" 2>&1 &
    _zivra_sim_pids+=("$!")
}

zivra_sim_wait_started() {
    local deadline=$((SECONDS + 30)) tag
    for tag in "$@"; do
        until grep -q '^PTY ' "$ZIVRA_SIM_WORK/$tag.events" 2>/dev/null; do
            if ((SECONDS >= deadline)); then
                zivra_sim_log "$tag did not start; its output:"
                cat "$ZIVRA_SIM_WORK/$tag.events" >&2 || true
                return 1
            fi
            sleep 0.05
        done
    done
}

zivra_sim_command() {
    local fd=${_zivra_sim_fd_of[$1]}
    echo "$2" >&"$fd"
}

# Removes our COM link NAME when it points into the work folder (another link is left alone).
_zivra_remove_com_link() {
    local link=$WINEPREFIX/dosdevices/$1 target
    if [[ -L $link ]]; then
        target=$(readlink "$link")
        if [[ $target == "$ZIVRA_SIM_WORK"/* ]]; then
            rm -f "$link"
        fi
    fi
}

zivra_com_link() {
    local name=$1 target=$2 link=$WINEPREFIX/dosdevices/$1
    _zivra_remove_com_link "$name"
    if [[ -e $link || -L $link ]]; then
        zivra_sim_log "$link exists and is not ours; not touching it"
        return 1
    fi
    ln -s "$target" "$link"
    _zivra_com_links+=("$name")
}

zivra_usb_register() {
    local id=$1 port=$2 friendly=${3:-Zivra Simulated Instrument}
    local file=$ZIVRA_SIM_WORK/usb-$id.reg
    {
        echo 'Windows Registry Editor Version 5.00'
        echo
        printf '[%s\\%s]\n' "$_zivra_usb_key" "$id"
        echo "\"ClassGUID\"=\"$_zivra_ports_class\""
        echo '"Class"="Ports"'
        echo '"DeviceDesc"="Zivra Simulated Instrument"'
        echo "\"FriendlyName\"=\"$friendly\""
        echo '"Mfg"="Zivra"'
        echo
        printf '[%s\\%s\\Device Parameters]\n' "$_zivra_usb_key" "$id"
        if [[ -n $port ]]; then
            echo "\"PortName\"=\"$port\""
        fi
    } >"$file"
    _zivra_usb_ids+=("$id")
    if ! timeout 120 "$ZIVRA_WINE" regedit /S "$(zivra_winpath "$file")"; then
        zivra_sim_log "importing $file failed"
        return 1
    fi
    rm -f "$file"
}

zivra_usb_unregister() {
    timeout 120 "$ZIVRA_WINE" reg delete "$ZIVRA_SIM_DEVICE_KEY\\$1" /f >/dev/null 2>&1 || true
}

# The device key goes too when nothing else is registered under it.
_zivra_remove_device_key() {
    local sub
    # shellcheck disable=SC1003  # backslashes of a registry path, no quote escaping
    sub=$(timeout 120 "$ZIVRA_WINE" reg query "$ZIVRA_SIM_DEVICE_KEY" 2>/dev/null | tr -d '\r' |
        grep -ci '^HKEY_LOCAL_MACHINE\\.*\\VID_0483&PID_5740\\' || true)
    if [[ $sub == 0 ]]; then
        timeout 120 "$ZIVRA_WINE" reg delete "$ZIVRA_SIM_DEVICE_KEY" /f >/dev/null 2>&1 || true
    fi
}

zivra_sim_cleanup() {
    local fd pid name id
    for fd in "${_zivra_sim_fds[@]}"; do
        { echo quit >&"$fd"; } 2>/dev/null || true
    done
    for pid in "${_zivra_sim_pids[@]}"; do
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for fd in "${_zivra_sim_fds[@]}"; do
        exec {fd}>&-
    done
    _zivra_sim_pids=()
    _zivra_sim_fds=()
    _zivra_sim_fd_of=()
    for name in "${_zivra_com_links[@]}"; do
        _zivra_remove_com_link "$name"
    done
    _zivra_com_links=()
    for id in "${_zivra_usb_ids[@]}"; do
        zivra_usb_unregister "$id"
    done
    if ((${#_zivra_usb_ids[@]})); then
        _zivra_remove_device_key
    fi
    _zivra_usb_ids=()
    rm -f "$ZIVRA_SIM_WORK"/*.cmd
}

# Removes the COM links NAME... when they point into the work folder (leftovers of a run that
# was killed hard); links that are not ours stay.
zivra_com_unlink() {
    local name
    for name in "$@"; do
        _zivra_remove_com_link "$name"
    done
}
