# Sourced: Wine as penu's scripts and tests run it, in the prefix that
# $WINEPREFIX names (scripts/wine-run runs a program there).
#
# wine_start [--xvfb] [--desktop WxH] [--persistent]: makes the prefix ready
#   (prepare_wine_prefix); --xvfb first starts an Xvfb of its own and exports
#   DISPLAY, --desktop puts every program's windows in one Wine desktop of
#   that size, --persistent keeps the server up between programs.
# wine_window_up X Y: true once Wine's desktop is drawn and the screen at X,Y
#   shows something else; sets wine_desktop_colour.
# wine_wait_for_window X Y [SECONDS]: wine_window_up, polled (30 s by default).
# wine_end_programs: ends every program of the prefix, and its server.
# wine_stop: wine_end_programs, and ends the Xvfb that wine_start started.

wine_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$wine_lib/xvfb.sh"
wine_xvfb_pid=""

wine_end_programs() { timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true; }

wine_stop() {
  wine_end_programs
  if [ -n "$wine_xvfb_pid" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wine_xvfb_pid=""
  fi
}

wine_start() {
  local desktop="" persistent=""
  while [ $# -gt 0 ]; do
    case $1 in
      --xvfb)
        start_xvfb || return 1
        wine_xvfb_pid=$xvfb_pid
        ;;
      --desktop) desktop=$2 && shift ;;
      --persistent) persistent=yes ;;
      *) echo "wine_start: no option $1" >&2 && return 2 ;;
    esac
    shift
  done
  PENU_WINE_DESKTOP=$desktop prepare_wine_prefix
  [ -z "$persistent" ] || /usr/lib/wine/wineserver -p
}

# The colour of the screen's pixel at X,Y as #RRGGBB; empty if none is read.
wine_pixel() {
  { /usr/bin/import -silent -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null || true; } | tail -1 |
    sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p'
}

# The bare screen is black until Wine has drawn its desktop, which would pass
# for a window meanwhile.
wine_window_up() {
  wine_desktop_colour=$(wine_pixel 2 2)
  local there
  there=$(wine_pixel "$1" "$2")
  [ -n "$wine_desktop_colour" ] && [ "$wine_desktop_colour" != "#000000" ] && [ -n "$there" ] &&
    [ "$there" != "$wine_desktop_colour" ]
}

wine_wait_for_window() {
  local until=$((SECONDS + ${3:-30}))
  until wine_window_up "$1" "$2"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.2
  done
}

# prepare_wine_prefix: $WINEPREFIX made ready for penu: initialised once,
# Wine's own fonts in place, and the Japanese UI and dialog fonts mapped to
# the IPA font that Debian ships; PENU_WINE_DESKTOP (WxH) as wine_start's
# --desktop.
prepare_wine_prefix() {
  local run=$wine_lib/../wine-run
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    PENU_WINE_TIMEOUT=180 "$run" wineboot --init >/dev/null 2>&1 || echo "wineboot ended with $?" >&2
  fi
  # This build of Wine does not find its own fonts (Marlett draws the caption
  # buttons); the prefix's font folder is always searched.
  cp -n /usr/share/wine/fonts/*.tt? "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  PENU_WINE_TIMEOUT=60 "$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v 'ＭＳ Ｐゴシック' /t REG_SZ /d 'IPAPGothic' /f >/dev/null 2>&1 || echo "could not map the UI font" >&2
  # penu runs with the UTF-8 code page, where Wine takes "MS Shell Dlg" (the
  # dialogs' and title bars' font) for Tahoma and draws its missing glyphs from
  # Tahoma's links: the "MS UI Gothic" they name becomes the IPA font. Wine looks
  # a bold font's links up under its full name, so "Tahoma Bold" gets its own.
  PENU_WINE_TIMEOUT=60 "$run" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v 'MS UI Gothic' /t REG_SZ /d 'IPAPGothic' /f >/dev/null 2>&1 || echo "could not map the dialog font" >&2
  PENU_WINE_TIMEOUT=60 "$run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v 'Tahoma Bold' /t REG_MULTI_SZ /d 'IPAGP.TTF' /f >/dev/null 2>&1 || echo "could not link the bold dialog font" >&2
  # One Wine desktop window holds every program's windows: Wine then draws the
  # title bars itself and needs no window manager.
  if [ -n "${PENU_WINE_DESKTOP:-}" ]; then
    PENU_WINE_TIMEOUT=60 "$run" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    PENU_WINE_TIMEOUT=60 "$run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
      /d "$PENU_WINE_DESKTOP" /f >/dev/null 2>&1
  fi
  # The desktop process that wineboot left keeps the old settings: end it, so
  # the next program starts one that has them.
  wine_end_programs
}
