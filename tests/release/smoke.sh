#!/usr/bin/env bash
# The download as a user gets it: the two 32-bit programs from the zip, under
# 32-bit Wine in a prefix of their own. penu-cli.exe restores a short list;
# penu.exe opens its window and restores a file typed into its Open dialog
# (under the emulator it only opens the dialog), driven with xdotool, and its
# window is kept as a PNG.
# Usage: smoke.sh DIST SCREENSHOT.png: the zip that DIST/SHA256SUMS names
# (uses $DISPLAY, or an Xvfb of its own)
set -u
(cd "$1" && sha256sum --quiet -c SHA256SUMS) || exit 1
zip=$(realpath "$1/$(awk '{print $2; exit}' "$1/SHA256SUMS")")
shot=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts

work=$(mktemp -d /tmp/penu-release.XXXXXX)
export WINEPREFIX=$work/prefix
xvfb_pid=""
gui_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$scripts/lib/xvfb.sh"
source "$scripts/lib/wineprefix.sh"
source "$scripts/lib/wine32.sh"
if [ -z "${DISPLAY:-}" ]; then start_xvfb || exit 1; fi

source "$here/../cli/lib.sh"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# penu-cli.exe writes in the active code page: CP932, or UTF-8 once it declares that.
as_utf8() {
  python3 -c '
import sys
raw = sys.stdin.buffer.read().replace(b"\r", b"")
try:
    text = raw.decode("utf-8")
except UnicodeDecodeError:
    text = raw.decode("cp932")
sys.stdout.write(text)'
}
elapsed() { echo "$(($(date +%s) - start))s"; }

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unpacked"
dist=$(dirname "$(ls "$work"/unpacked/*/penu.exe)")

start=$(date +%s)
# Runs made again stop here, so that the whole stays within the test's time.
retry_until=$((start + 2700))
again() { [ "$1" -lt "$2" ] && [ "$(date +%s)" -lt "$retry_until" ]; }  # again ATTEMPT OF
emulated=no
wine32_native || emulated=yes
PENU_WINE_DESKTOP=1024x768 prepare_wine32_prefix
if [ "$emulated" = no ]; then echo "32-bit programs run natively"; else echo "32-bit programs run under qemu"; fi
echo "prefix ready after $(elapsed)"

# One list: a name whose Shift-JIS bytes hold a backslash (ソ, 表), an output
# replaced with --yes, and a file that cannot be opened, which ends the list.
files=$work/ソフト表
missing=$(windows_path "$files/ない.dat_bmoc")
# The emulator itself now and then crashes or hangs a 32-bit Wine program
# that starts threads (a program of four lines that starts and joins three
# does it too; natively it never happens): such a run is made again on new
# files, five times at most.
emulator_failed() {  # emulator_failed EXIT-CODE OUTPUT
  [ "$emulated" = yes ] && { [ "$1" = 124 ] || [ "$1" = 137 ] || printf '%s' "$2" | grep -aq 'qemu: uncaught target signal'; }
}
for attempt in 1 2 3 4 5; do
  rm -rf "$files"
  mkdir -p "$files"
  deflate "一つ目" >"$files/ソフト表.dat_bmoc"
  deflate "new" >"$files/old.dat_bmoc"
  echo old >"$files/old.dat"
  out=$(PENU_WINE_TIMEOUT=300 wine32_run "$dist/penu-cli.exe" --yes \
    "$(windows_path "$files/ソフト表.dat_bmoc")" "$(windows_path "$files/old.dat_bmoc")" "$missing" 2>&1 </dev/null)
  code=$?
  emulator_failed "$code" "$out" && again "$attempt" 5 || break
  echo "the emulated penu-cli.exe crashed or hung (exit $code): running it again"
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null
done
# Wine's own notes (a helper process of the prefix that fails) are not penu's.
out=$(printf '%s' "$out" | LC_ALL=C grep -av '^wine: ' | as_utf8)
# The system's reason after the open error is its own (Wine's, in its language).
reason=$(printf '%s\n' "$out" | grep 'は開けません' | sed -n 's/.*は開けません\. (\(.*\))$/\1/p')
out=$(printf '%s\n' "$out" | unreasoned)
echo "penu-cli.exe done after $(elapsed)"
# Files are counted as their group is put in place: how many counter lines
# come between the first and the last depends on the machine's speed.
counters=$(printf '%s\n' "$out" | grep -E '^[0-9]+/3$')
check "penu-cli.exe: the failure ends the list with its message" "1 0/3 2/3
ファイル $missing は開けません." \
  "$code $(printf '%s' "$counters" | head -1) $(printf '%s' "$counters" | tail -1)
$(printf '%s\n' "$out" | grep -vE '^[0-9]+/3$')"
check "penu-cli.exe: the open error says why" yes "$([ -n "$reason" ] && echo yes || echo none)"
check "penu-cli.exe: the Japanese name is restored" "一つ目" "$(cat "$files/ソフト表.dat" 2>&1)"
check "penu-cli.exe: --yes replaces the output" "new" "$(cat "$files/old.dat" 2>&1)"
check "penu-cli.exe: nothing else is left" "old.dat old.dat_bmoc ソフト表.dat ソフト表.dat_bmoc" \
  "$(cd "$files" && LC_ALL=C ls | sort | tr '\n' ' ' | sed 's/ $//')"

# The window, from a keyboard: its button, then the path typed into the dialog.
pixel() { /usr/bin/import -silent -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 | awk '{print $3}'; }
wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND is
  local until=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.5
  done
}
differs() { local p; p=$(pixel "$1" "$2"); [ -n "$p" ] && [ "$p" != "$desktop" ]; }
same() { [ "$(pixel "$1" "$2")" = "$desktop" ]; }
# True once two looks at the screen, half a second apart, see the same.
settled() {
  local a b
  a=$(/usr/bin/import -silent -window root rgb:- 2>/dev/null | md5sum)
  sleep 0.5
  b=$(/usr/bin/import -silent -window root rgb:- 2>/dev/null | md5sum)
  [ "$a" = "$b" ]
}
gone() { ! kill -0 "$gui_pid" 2>/dev/null; }
stop_gui() {
  kill "$gui_pid" 2>/dev/null
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null
  wait "$gui_pid" 2>/dev/null
  gui_pid=""
}

# The window is centred on the desktop, and the Open dialog opens at its corner.
cx=512 cy=390
# The bare X screen is black until Wine's desktop covers it.
up() { desktop=$(pixel 2 2); [ "$desktop" != "#000000" ] && differs $cx $cy; }

# Starts penu.exe and opens its Open dialog from the keyboard. Under the
# emulator a start now and then stops answering before the dialog opens
# (natively it never does): such a start is ended and made again, three at most.
open_dialog() {
  local attempt
  for attempt in 1 2 3; do
    start=$(date +%s)
    # Started in the work folder: the dialog first lists that small folder.
    (cd "$work" && PENU_WINE_TIMEOUT=1200 wine32_run "$dist/penu.exe" >/dev/null 2>&1) &
    gui_pid=$!
    if wait_for 600 up; then
      echo "window up after $(elapsed)"
      wait_for 120 settled
      xdotool mousemove $cx $cy
      xdotool key Tab space
      if wait_for 300 differs $((cx + 250)) $((cy + 170)); then
        echo "dialog open after $(elapsed)"
        return 0
      fi
      echo "penu.exe did not open its dialog within 300s"
    else
      echo "penu.exe showed no window within 600s"
    fi
    [ "$emulated" = no ] && return 1
    stop_gui
    again "$attempt" 3 || return 1
    echo "the emulated start did not answer: starting penu.exe again"
  done
  return 1
}

deflate "restored in the window" >"$work/window.dat_bmoc"
# Under the emulator a restore in the window hung every time it began from the
# Open dialog, and about every other time when the file was given on the
# command line, so there the window only opens its dialog, closes it, and is
# closed: the 32-bit restore is penu-cli.exe's above, the window's the x86_64
# tests'. A window that crashes there is started again, five times at most.
opened=yes restored="" closed=""
for attempt in 1 2 3 4 5; do
  if ! open_dialog; then
    opened=no
    break
  fi
  wait_for 120 settled  # keys typed while it is still being built are lost
  if [ "$emulated" = yes ]; then
    xdotool key Escape
  else
    xdotool type --delay 20 "$(windows_path "$work/window.dat_bmoc")"
    xdotool key Return
    wait_for 300 test -s "$work/window.dat"
    restored=$(cat "$work/window.dat" 2>&1)
  fi
  wait_for 60 same $((cx + 250)) $((cy + 170))
  wait_for 60 settled
  # The window alone: the desktop around it trimmed away.
  /usr/bin/import -silent -window root "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -bordercolor "$desktop" -border 1 -trim +repage "$shot"
  xdotool key alt+F4
  if wait_for 120 gone; then
    wait "$gui_pid"
    closed=$?
    gui_pid=""
  else
    closed="still running after 120s"
  fi
  if [ "$closed" != 0 ] && [ "$emulated" = yes ] && again "$attempt" 5; then
    echo "the emulated penu.exe did not end normally ($closed): starting it again"
    stop_gui
    continue
  fi
  break
done
if [ "$opened" = no ]; then
  check "penu.exe opens its window and, from 開く, its Open dialog" open "not in time"
else
  [ "$emulated" = yes ] || check "penu.exe restores the typed file" "restored in the window" "$restored"
  echo "screenshot of the 32-bit window: $shot"
  check "penu.exe ends normally when closed" 0 "$closed"
  echo "window closed after $(elapsed)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
