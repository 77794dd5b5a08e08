#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix without the replacement of
# the font FACE (HKCU\Software\Wine\Fonts\Replacements), as on a Windows
# that lacks it. The prefix's own replacement is put back afterwards.
# Usage: without_font.sh FACE WINE-RUN PROGRAM [ARGUMENT...]
set -u
face=$1
run=$2
shift 2
key='HKCU\Software\Wine\Fonts\Replacements'
before=$("$run" reg query "$key" /v "$face" 2>/dev/null | tr -d '\r' | awk -F'REG_SZ' 'NF > 1 { sub(/^[ \t]+/, "", $2); print $2 }')
restore() {
  [ -n "$before" ] && "$run" reg add "$key" /v "$face" /t REG_SZ /d "$before" /f >/dev/null 2>&1
}
trap restore EXIT
"$run" reg delete "$key" /v "$face" /f >/dev/null 2>&1
if "$run" reg query "$key" /v "$face" >/dev/null 2>&1; then
  echo "could not remove the prefix's replacement of $face" >&2
  exit 1
fi
"$run" "$@"
