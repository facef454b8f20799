# shellcheck shell=bash
# Sourced by the scripts that drive Zivra.exe's window on an X display (Wine's windows are X
# windows there); needs DISPLAY, and wine-env.sh sourced before it:
#
#     source "$ZIVRA_ROOT/scripts/wine-env.sh"
#     source "$ZIVRA_ROOT/scripts/gui-lib.sh"
#
#   zivra_find_window PID REGEX SECONDS   print the X id of the first visible window whose name
#                                         matches REGEX; fails when PID ends first or time is up
#   zivra_capture_window XID FILE.png     screenshot of that window's contents
#   zivra_capture_when_ready XID FILE.png SECONDS
#                                         the same once the window is viewable and wholly on
#                                         the screen (X refuses to read it otherwise); polls
#                                         until then, fails with the last reason when time is up
#   zivra_capture_settled XID FILE.png    the same once two captures in a row are identical
#                                         (at most 10 s), so a window still painting is not caught
#   zivra_pixels FILE.png X,Y...          print the colour of each point as RRGGBB, one a line
#   zivra_post_close TITLE                ask the window titled TITLE to close (WM_CLOSE), as
#                                         its close button would; needs zivra_post_close.exe
#   zivra_wait_exit PID SECONDS           wait for PID (a child of the calling shell, so not
#                                         inside $(...)) to end; its exit code is then in
#                                         ZIVRA_EXIT_CODE; fails when time is up

ZIVRA_POST_CLOSE=${ZIVRA_POST_CLOSE:-$ZIVRA_ROOT/build/win64/tests/gui/zivra_post_close.exe}

for _zivra_tool in xdotool xwd convert; do
    if ! command -v "$_zivra_tool" >/dev/null; then
        echo "gui-lib: $_zivra_tool is missing (run scripts/install-deps.sh)" >&2
        return 1
    fi
done
unset _zivra_tool

zivra_find_window() {
    local pid=$1 regex=$2 seconds=$3
    local deadline=$((SECONDS + seconds)) ids
    while :; do
        ids=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null || true)
        if [[ -n $ids ]]; then
            printf '%s\n' "${ids%%$'\n'*}"
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "gui-lib: the program ended before its window appeared" >&2
            return 1
        fi
        if ((SECONDS >= deadline)); then
            echo "gui-lib: no window named like '$regex' within $seconds s" >&2
            return 1
        fi
        sleep 0.2
    done
}

zivra_capture_window() {
    local xid=$1 file=$2
    mkdir -p "$(dirname "$file")"
    xwd -silent -id "$xid" | convert xwd:- "png:$file"
}

zivra_capture_when_ready() {
    local xid=$1 file=$2 seconds=$3
    local deadline=$((SECONDS + seconds)) info x y w h err=""
    local screen_w screen_h part="$file.$$.part"
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    while :; do
        if ! info=$(xwininfo -id "$xid" 2>&1); then
            err="window $xid is gone: ${info##*$'\n'}"
        elif [[ $info != *"Map State: IsViewable"* ]]; then
            err="window $xid is not viewable yet"
        else
            x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
            y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
            w=$(sed -n 's/^ *Width: *//p' <<<"$info")
            h=$(sed -n 's/^ *Height: *//p' <<<"$info")
            if ((x < 0 || y < 0 || x + w > screen_w || y + h > screen_h)); then
                err="window $xid at ${x},${y} ${w}x${h} is not wholly on the ${screen_w}x${screen_h} screen"
            elif err=$(zivra_capture_window "$xid" "$part" 2>&1) && mv -f "$part" "$file"; then
                return 0
            else
                err="capture failed: $err"
            fi
        fi
        if ((SECONDS >= deadline)); then
            rm -f "$part"
            echo "gui-lib: $err (after $seconds s)" >&2
            return 1
        fi
        sleep 0.1
    done
}

zivra_capture_settled() {
    local xid=$1 file=$2
    local deadline=$((SECONDS + 10)) previous="" current
    while :; do
        current=$(xwd -silent -id "$xid" | md5sum)
        if [[ $current == "$previous" ]] || ((SECONDS >= deadline)); then
            break
        fi
        previous=$current
        sleep 0.2
    done
    zivra_capture_window "$xid" "$file"
}

zivra_pixels() {
    local file=$1
    shift
    local format="" point
    for point in "$@"; do
        format+="%[hex:p{$point}]\n"
    done
    # hex: gives RRGGBB, or RRGGBBAA for images with alpha; the colour is the first six.
    convert "$file" -format "$format" info: | cut -c1-6
}

zivra_post_close() {
    local window_title=$1
    if [[ ! -f $ZIVRA_POST_CLOSE ]]; then
        echo "gui-lib: $ZIVRA_POST_CLOSE not found; build the win64 preset" >&2
        return 1
    fi
    timeout 60 "$ZIVRA_WINE" "$ZIVRA_POST_CLOSE" "$window_title"
}

zivra_wait_exit() {
    local pid=$1 seconds=$2
    local deadline=$((SECONDS + seconds))
    while kill -0 "$pid" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            echo "gui-lib: process $pid still running after $seconds s" >&2
            return 1
        fi
        sleep 0.2
    done
    local rc=0
    wait "$pid" || rc=$?
    # shellcheck disable=SC2034  # read by the caller
    ZIVRA_EXIT_CODE=$rc
}
