#!/usr/bin/env bash
# Runs a Windows program under Wine with the prefix's screen at DPI dots per
# inch: the LogPixels of HKCU\Control Panel\Desktop, which Wine reads as each
# program starts. The prefix's own setting is put back afterwards.
# Usage: at_dpi.sh DPI WINE-RUN PROGRAM [ARGUMENT...]
set -u
dpi=$1
run=$2
shift 2
key='HKCU\Control Panel\Desktop'
before=$("$run" reg query "$key" /v LogPixels 2>/dev/null | awk '$1 == "LogPixels" { print $3 }')
restore() {
  if [ -n "$before" ]; then
    "$run" reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1
  else
    "$run" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT
if ! "$run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1; then
  echo "could not set the prefix's LogPixels to $dpi" >&2
  exit 1
fi
"$run" "$@"
