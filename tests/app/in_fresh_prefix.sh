#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own, made for the run
# under an English locale and given no font replacements, as a Windows of
# another language without Japanese fonts of those names: only Wine's own
# fonts are copied in, which this build of Wine does not find by itself.
# Usage: in_fresh_prefix.sh WINE-RUN PROGRAM [ARGUMENT...]
set -u
run=$1
shift
WINEPREFIX=$(mktemp -d /tmp/penu-fresh-wine.XXXXXX)
export WINEPREFIX PENU_WINE_LOCALE=en_US.UTF-8
end() {
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap end EXIT
PENU_WINE_TIMEOUT=180 "$run" wineboot --init >/dev/null 2>&1 || echo "wineboot ended with $?" >&2
cp -n /usr/share/wine/fonts/*.tt? "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
if "$run" reg query 'HKCU\Software\Wine\Fonts\Replacements' >/dev/null 2>&1; then
  echo "the fresh prefix has font replacements" >&2
  exit 1
fi
"$run" "$@"
