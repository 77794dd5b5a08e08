# Sourced: prepare_wine_prefix makes $WINEPREFIX ready for penu: initialised
# once, Wine's own fonts in place, and the Japanese UI and dialog fonts mapped
# to the IPA font that Debian ships.
prepare_wine_prefix() {
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    PENU_WINE_TIMEOUT=180 "$here/../wine-run" wineboot --init >/dev/null 2>&1 || echo "wineboot ended with $?" >&2
  fi
  # This build of Wine does not find its own fonts (Marlett draws the caption
  # buttons); the prefix's font folder is always searched.
  cp -n /usr/share/wine/fonts/*.tt? "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  PENU_WINE_TIMEOUT=60 "$here/../wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v 'ＭＳ Ｐゴシック' /t REG_SZ /d 'IPAPGothic' /f >/dev/null 2>&1 || echo "could not map the UI font" >&2
  # penu runs with the UTF-8 code page, where Wine takes "MS Shell Dlg" (the
  # dialogs' and title bars' font) for Tahoma and draws its missing glyphs from
  # Tahoma's links: the "MS UI Gothic" they name becomes the IPA font. Wine looks
  # a bold font's links up under its full name, so "Tahoma Bold" gets its own.
  PENU_WINE_TIMEOUT=60 "$here/../wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v 'MS UI Gothic' /t REG_SZ /d 'IPAPGothic' /f >/dev/null 2>&1 || echo "could not map the dialog font" >&2
  PENU_WINE_TIMEOUT=60 "$here/../wine-run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v 'Tahoma Bold' /t REG_MULTI_SZ /d 'IPAGP.TTF' /f >/dev/null 2>&1 || echo "could not link the bold dialog font" >&2
  # One Wine desktop window holds every program's windows: Wine then draws the
  # title bars itself and needs no window manager.
  if [ -n "${PENU_WINE_DESKTOP:-}" ]; then
    PENU_WINE_TIMEOUT=60 "$here/../wine-run" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    PENU_WINE_TIMEOUT=60 "$here/../wine-run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
      /d "$PENU_WINE_DESKTOP" /f >/dev/null 2>&1
  fi
  # The desktop process that wineboot left keeps the old settings: end it, so
  # the next program starts one that has them.
  timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
}
