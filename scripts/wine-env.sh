# shellcheck shell=bash
# Sourced (not run) by the scripts that start Windows programs:
#
#     source "$ZIVRA_ROOT/scripts/wine-env.sh"
#     zivra_wine path/to/program.exe args...
#
# Sets up the project's own Wine prefix inside the build folder (build/wine-prefix, or
# $ZIVRA_WINEPREFIX), creating it on first use, and exports what every Wine start needs:
# WINEPREFIX, WINEARCH=win64, WINEDEBUG=-all and DLL overrides that skip the Mono and Gecko
# installers and keep Wine from writing menu entries into the home folder. Nothing outside the
# prefix is written, so a fresh clone works on a fresh machine, also as root without a home.
#
# Functions for the caller:
#   zivra_wine ARGS...      run the Wine loader (64-bit) with ARGS
#   zivra_wine_wait_idle    wait (bounded) until the prefix's wineserver has ended, killing it
#                           when it does not; for scripts that leave nothing running

ZIVRA_ROOT=${ZIVRA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

export WINEPREFIX=${ZIVRA_WINEPREFIX:-$ZIVRA_ROOT/build/wine-prefix}
export WINEARCH=win64
export WINEDEBUG=-all
# winedbg off as well: its automatic start on a crash hangs without a terminal, so a crashing
# program would stall a test run instead of failing it with the exception code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# The 64-bit loader. Debian keeps it out of PATH behind the "wine" wrapper, which is quiet with
# WINEDEBUG=-all; other systems ship wine64 or a wine that is 64-bit itself.
if [[ -z ${ZIVRA_WINE:-} ]]; then
    if [[ -x /usr/lib/wine/wine64 ]]; then
        ZIVRA_WINE=/usr/lib/wine/wine64
        export WINELOADER=${WINELOADER:-$ZIVRA_WINE}
    else
        ZIVRA_WINE=$(command -v wine64 || command -v wine || true)
    fi
fi
if [[ -z $ZIVRA_WINE ]] || ! command -v wineserver >/dev/null; then
    echo "wine-env: Wine is not installed (run scripts/install-deps.sh)" >&2
    return 1
fi

zivra_wine() {
    "$ZIVRA_WINE" "$@"
}

zivra_wine_wait_idle() {
    # Wine's helper processes end a few seconds after the last program; a prefix that stays
    # busy longer than this is stuck.
    if ! timeout 60 wineserver -w; then
        echo "wine-env: wineserver still busy after 60 s, killing it" >&2
        wineserver -k || true
    fi
}

# Version of the set-up below; a change of it makes existing prefixes run it again.
_zivra_prefix_stamp="$WINEPREFIX/.zivra-prefix-2"

_zivra_prefix_setup() {
    local log=$1
    echo "wine-env: creating the Wine prefix $WINEPREFIX (the first time takes a minute or two)" >&2
    timeout 600 "$ZIVRA_WINE" wineboot -i >>"$log" 2>&1 || return 1
    timeout 300 wineserver -w >>"$log" 2>&1 || return 1

    # The user interface asks for "Microsoft YaHei UI"; map it (and its sibling) to the Noto
    # CJK family so Chinese text has glyphs.
    local font
    font=$(fc-list :lang=zh-cn family | tr ',' '\n' | grep -x -m1 -E 'Noto Sans CJK SC' || true)
    if [[ -z $font ]]; then
        echo "wine-env: the font Noto Sans CJK SC is missing (package fonts-noto-cjk; run scripts/install-deps.sh)" >&2
        return 1
    fi
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
    local name
    for name in "Microsoft YaHei UI" "Microsoft YaHei"; do
        timeout 120 "$ZIVRA_WINE" reg add "$key" /v "$name" /t REG_SZ /d "$font" /f >>"$log" 2>&1 || return 1
    done
    # DirectWrite looks families up by name and finds no Windows family in a fresh prefix, so
    # without these it draws no text at all. Fonts of similar metrics stand in for the ones the
    # views ask for; Tahoma catches whatever else asks for the system's default face.
    if ! fc-list : family | tr ',' '\n' | grep -qx 'DejaVu Sans'; then
        echo "wine-env: the font DejaVu Sans is missing (package fonts-dejavu-core; run scripts/install-deps.sh)" >&2
        return 1
    fi
    key='HKCU\Software\Wine\Fonts\Replacements'
    local pair
    for pair in "Segoe UI=DejaVu Sans" "Consolas=DejaVu Sans Mono" "Tahoma=DejaVu Sans" \
        "Microsoft YaHei UI=$font" "Microsoft YaHei=$font"; do
        timeout 120 "$ZIVRA_WINE" reg add "$key" /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f \
            >>"$log" 2>&1 || return 1
    done
    timeout 300 wineserver -w >>"$log" 2>&1 || return 1
    printf 'font=%s\n' "$font" >"$_zivra_prefix_stamp"
}

# Windows draws the characters a face lacks from the faces linked to it. The monospaced
# stand-in has no Chinese (the diagnostics strip would show boxes), so it and the name the
# program asks for are linked to the CJK face, as Windows links its own fonts. Applied to
# prefixes made before it, too.
_zivra_fontlink_stamp="$WINEPREFIX/.zivra-fontlink-1"

_zivra_prefix_font_links() {
    local log=$1 file
    file=$(fc-list ':family=Noto Sans CJK SC:style=Regular' file | head -1 | sed 's/: *$//')
    if [[ -z $file ]]; then
        echo "wine-env: the font Noto Sans CJK SC is missing (package fonts-noto-cjk; run scripts/install-deps.sh)" >&2
        return 1
    fi
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    local name
    for name in "Consolas" "DejaVu Sans Mono"; do
        timeout 120 "$ZIVRA_WINE" reg add "$key" /v "$name" /t REG_MULTI_SZ \
            /d "$(basename "$file"),Noto Sans CJK SC" /f >>"$log" 2>&1 || return 1
    done
    : >"$_zivra_fontlink_stamp"
}

if [[ ! -f $_zivra_prefix_stamp || ! -f $_zivra_fontlink_stamp ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Two scripts starting at once on a fresh clone must not build the prefix twice.
    exec {_zivra_lock_fd}>"$WINEPREFIX.lock"
    if ! flock -w 900 "$_zivra_lock_fd"; then
        echo "wine-env: timed out waiting for another set-up of $WINEPREFIX" >&2
        exec {_zivra_lock_fd}>&-
        return 1
    fi
    _zivra_log="$WINEPREFIX.setup.log"
    if [[ ! -f $_zivra_prefix_stamp ]]; then
        : >"$_zivra_log"
        if ! _zivra_prefix_setup "$_zivra_log"; then
            echo "wine-env: setting up the Wine prefix failed; the end of $_zivra_log:" >&2
            tail -n 20 "$_zivra_log" >&2
            exec {_zivra_lock_fd}>&-
            return 1
        fi
    fi
    # Without the links only the monospaced face's Chinese shows as boxes: warn and go on (the
    # next set-up tries again).
    if [[ ! -f $_zivra_fontlink_stamp ]] && ! _zivra_prefix_font_links "$_zivra_log"; then
        echo "wine-env: linking the fonts in the Wine prefix failed (Chinese in the monospaced face will show as boxes); the end of $_zivra_log:" >&2
        tail -n 5 "$_zivra_log" >&2
    fi
    exec {_zivra_lock_fd}>&-
    unset _zivra_lock_fd _zivra_log
fi
