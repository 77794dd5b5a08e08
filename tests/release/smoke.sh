#!/usr/bin/env bash
# The downloads as users get them, each unpacked and run under Wine in a
# prefix of this run's own, driven from outside with xdotool.
# - The win64 zip under wine64, whole: penu-cli.exe restores a short list and
#   checks one under a Japanese and an English locale; penu.exe takes a list
#   from its command line (as from its icon), asks about a file that exists,
#   counts, shows an error, restores a file typed into its Open dialog and
#   ends when closed. The question, the counter and the error are kept as PNG.
# - The win32 zip under 32-bit Wine: penu-cli.exe restores the short list;
#   penu.exe restores a file typed into its Open dialog (under the emulator it
#   only opens the dialog), and its window is kept as PNG.
# Usage: smoke.sh DIST SHOTS [win64|win32]: the zips that DIST/SHA256SUMS
# names (both, or the one given), screenshots into the folder SHOTS
# (uses $DISPLAY, or an Xvfb of its own)
set -u
(cd "$1" && sha256sum --quiet -c SHA256SUMS) || exit 1
dist_dir=$1
# zip_of PART: the zip of SHA256SUMS whose name ends in -PART.zip.
zip_of() {
  local z
  z=$(awk -v end="-$1.zip" 'substr($2, length($2) - length(end) + 1) == end {print $2}' "$dist_dir/SHA256SUMS")
  [ -n "$z" ] && realpath "$dist_dir/$z"
}
mkdir -p "$2"
shots=$(realpath "$2")
parts=${3:-win64 win32}
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts

work=$(mktemp -d /tmp/penu-release.XXXXXX)
export WINEPREFIX=$work/prefix
xvfb_pid=""
gui_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  wine_end_programs
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$scripts/lib/wine.sh"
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
# Wine's own notes (a helper process of the prefix that fails) are not penu's.
penus() { LC_ALL=C grep -av '^wine: ' | as_utf8; }

# unpack ZIP: the folder of the programs, unpacked under $work.
unpack() {
  local to
  to=$work/unpacked/$(basename "$1" .zip)
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$to"
  dirname "$(ls "$to"/*/penu.exe)"
}

start=$(date +%s)
# Runs made again stop here, so that the whole stays within the test's time.
retry_until=$((start + 2700))
again() { [ "$1" -lt "$2" ] && [ "$(date +%s)" -lt "$retry_until" ]; }  # again ATTEMPT OF
emulated=no
case " $parts " in
  *" win32 "*)
    wine32_native || emulated=yes
    PENU_WINE_DESKTOP=1024x768 prepare_wine32_prefix
    if [ "$emulated" = no ]; then echo "32-bit programs run natively"; else echo "32-bit programs run under qemu"; fi
    ;;
  *) PENU_WINE_DESKTOP=1024x768 prepare_wine_prefix ;;
esac
echo "prefix ready after $(elapsed)"
win64_run() { "$scripts/wine-run" "$@"; }

# The emulator now and then crashes or hangs a 32-bit Wine program that
# starts threads (natively it never does): such a run is made again.
emulator_failed() {  # emulator_failed EMULATED EXIT-CODE OUTPUT
  [ "$1" = yes ] && { [ "$2" = 124 ] || [ "$2" = 137 ] || printf '%s' "$3" | grep -aq 'qemu: uncaught target signal'; }
}

# cli_list LABEL RUN DIST EMULATED: one list, in a folder of its own: a name
# whose Shift-JIS bytes hold a backslash (ソ, 表), an output replaced with
# --yes, and a file that cannot be opened, which ends the list. An emulated
# run that crashes or hangs is made again on new files, five times at most.
cli_list() {
  local label=$1 run=$2 dist=$3 emulated=$4 files=$work/$1/ソフト表 missing out code attempt reason counters threads
  missing=$(windows_path "$files/ない.dat_bmoc")
  for attempt in 1 2 3 4 5; do
    rm -rf "$files"
    mkdir -p "$files"
    deflate "一つ目" >"$files/ソフト表.dat_bmoc"
    deflate "new" >"$files/old.dat_bmoc"
    echo old >"$files/old.dat"
    # Under the emulator every thread is a chance of a crash: there the list
    # is restored on the caller's thread alone.
    threads=""
    [ "$emulated" = no ] || threads=1
    out=$(PENU_THREADS=$threads PENU_WINE_TIMEOUT=300 "$run" "$dist/penu-cli.exe" --yes \
      "$(windows_path "$files/ソフト表.dat_bmoc")" "$(windows_path "$files/old.dat_bmoc")" "$missing" 2>&1 </dev/null)
    code=$?
    emulator_failed "$emulated" "$code" "$out" && again "$attempt" 5 || break
    echo "the emulated penu-cli.exe crashed or hung (exit $code): running it again"
    wine_end_programs
  done
  out=$(printf '%s' "$out" | penus)
  # The system's reason after the open error is its own (Wine's, in its language).
  reason=$(printf '%s\n' "$out" | grep 'は開けません' | sed -n 's/.*は開けません\. (\(.*\))$/\1/p')
  out=$(printf '%s\n' "$out" | unreasoned)
  echo "$label penu-cli.exe done after $(elapsed)"
  # Files are counted as their group is put in place: how many counter lines
  # come between the first and the last depends on the machine's speed.
  counters=$(printf '%s\n' "$out" | grep -E '^[0-9]+/3$')
  check "$label penu-cli.exe: the failure ends the list with its message" "1 0/3 2/3
ファイル $missing は開けません." \
    "$code $(printf '%s' "$counters" | head -1) $(printf '%s' "$counters" | tail -1)
$(printf '%s\n' "$out" | grep -vE '^[0-9]+/3$')"
  check "$label penu-cli.exe: the open error says why" yes "$([ -n "$reason" ] && echo yes || echo none)"
  check "$label penu-cli.exe: the Japanese name is restored" "一つ目" "$(cat "$files/ソフト表.dat" 2>&1)"
  check "$label penu-cli.exe: --yes replaces the output" "new" "$(cat "$files/old.dat" 2>&1)"
  check "$label penu-cli.exe: nothing else is left" "old.dat old.dat_bmoc ソフト表.dat ソフト表.dat_bmoc" \
    "$(cd "$files" && LC_ALL=C ls | sort | tr '\n' ' ' | sed 's/ $//')"
}

# cli_test LABEL DIST: --test names each file with its verdict, goes past a
# bad one and writes nothing.
cli_test() {
  local label=$1 dist=$2 files=$work/$1/test out code
  mkdir -p "$files"
  printf 'not deflate' >"$files/bad.dat_bmoc"
  deflate "good" >"$files/good.dat_bmoc"
  out=$(win64_run "$dist/penu-cli.exe" --test "$(windows_path "$files/bad.dat_bmoc")" \
    "$(windows_path "$files/good.dat_bmoc")" 2>/dev/null </dev/null)
  code=$?
  check "$label penu-cli.exe --test: every file's verdict" "1 $(windows_path "$files/bad.dat_bmoc"): data error.
$(windows_path "$files/good.dat_bmoc"): OK" "$code $(printf '%s' "$out" | penus)"
  check "$label penu-cli.exe --test: nothing written" "bad.dat_bmoc good.dat_bmoc" "$(cd "$files" && ls | tr '\n' ' ' | sed 's/ $//')"
}

pixel() { wine_pixel "$@"; }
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
# shoot PNG: what the screen shows, the desktop around it trimmed away.
shoot() {
  /usr/bin/import -silent -window root "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -bordercolor "$desktop" -border 1 -trim +repage "$1"
  echo "screenshot: $1"
}
gone() { ! kill -0 "$gui_pid" 2>/dev/null; }
stop_gui() {
  kill "$gui_pid" 2>/dev/null
  wine_end_programs
  wait "$gui_pid" 2>/dev/null
  gui_pid=""
}
# close_gui: Alt+F4, and penu.exe's exit code in $closed.
close_gui() {
  xdotool key alt+F4
  if wait_for 120 gone; then
    wait "$gui_pid"
    closed=$?
    gui_pid=""
  else
    closed="still running after 120s"
  fi
}

# The window is centred on the desktop, the Open dialog opens at its corner,
# the question comes just below it, and its title bar is at cap_x, cap_y.
cx=512 cy=390 cap_x=510 cap_y=354
dialog_x=$((cx + 250)) dialog_y=$((cy + 170))
# The bare X screen is black until Wine's desktop covers it.
up() {
  local shown=1
  wine_window_up $cx $cy && shown=0
  desktop=$wine_desktop_colour
  return $shown
}

# The title bar as drawn while penu's window is the active one ($caption).
active() { [ "$(pixel $cap_x $cap_y)" = "$caption" ]; }
inactive() { ! active; }

# start_gui RUN DIST ARGS...: penu.exe, started in the work folder (the
# Open dialog first lists that small folder), until its window shows.
start_gui() {
  local run=$1 dist=$2
  shift 2
  start=$(date +%s)
  (cd "$work" && PENU_WINE_TIMEOUT=1200 "$run" "$dist/penu.exe" "$@" >/dev/null 2>&1) &
  gui_pid=$!
  wait_for 600 up || { echo "penu.exe showed no window within 600s"; return 1; }
  echo "window up after $(elapsed)"
}
# dialog_opens: 開く pressed from the keyboard, true once its dialog is open.
dialog_opens() {
  xdotool mousemove $cx $cy
  xdotool key Tab space
  wait_for 300 differs $dialog_x $dialog_y
}
# type_into_dialog PATH: the path typed and opened, and the dialog gone.
type_into_dialog() {
  wait_for 120 settled  # keys typed while it is still being built are lost
  xdotool type --delay 20 "$(windows_path "$1")"
  xdotool key Return
  wait_for 60 same $dialog_x $dialog_y
}

# The 64-bit window: a list from the command line (a file, a file whose
# output exists, a folder of three), then an error and a restore from the
# Open dialog. penu's title bar is drawn inactive while a box of its own is
# the active window; that is how the error box is seen, wherever it is placed.
window64() {
  local dist=$1 w=$work/win64/window f
  mkdir -p "$w/folder"
  deflate "a restored" >"$w/a.dat_bmoc"
  deflate "b restored" >"$w/b.dat_bmoc"
  echo old >"$w/b.dat"
  for f in 1 2 3; do deflate "in a folder $f" >"$w/folder/f$f.dat_bmoc"; done
  printf 'not deflate' >"$w/c.dat_bmoc"
  deflate "typed" >"$w/d.dat_bmoc"
  start_gui win64_run "$dist" "$(windows_path "$w/a.dat_bmoc")" "$(windows_path "$w/b.dat_bmoc")" \
    "$(windows_path "$w/folder")" || { check "win64 penu.exe opens its window" up "not in time"; return; }

  local asked=no
  wait_for 60 differs $cx $((cy + 90)) && wait_for 60 settled && asked=yes
  check "win64 penu.exe asks below its window before replacing" "yes old" "$asked $(cat "$w/b.dat")"
  shoot "$shots/penu-win64-question.png"
  xdotool key Return  # はい, the default where the patch has the marker
  wait_for 60 test -s "$w/folder/f3.dat"
  wait_for 60 same $cx $((cy + 90))
  wait_for 60 settled
  check "win64 penu.exe restores the list, the replaced file too" \
    "a restored|b restored|in a folder 1|in a folder 2|in a folder 3|" \
    "$(for f in "$w/a.dat" "$w/b.dat" "$w"/folder/f{1,2,3}.dat; do printf '%s|' "$(cat "$f" 2>&1)"; done)"
  shoot "$shots/penu-win64-counter.png"
  # A click on the panel makes the window the active one, whatever had been.
  xdotool mousemove $cx $cy click 1
  wait_for 60 settled
  caption=$(pixel $cap_x $cap_y)

  local opened=no shown=no dismissed=no
  dialog_opens && opened=yes
  type_into_dialog "$w/c.dat_bmoc"
  wait_for 60 settled
  wait_for 30 inactive && shown=yes
  wait_for 60 settled
  shoot "$shots/penu-win64-error.png"
  xdotool key Return
  wait_for 60 active && dismissed=yes
  check "win64 penu.exe shows the error in a box, which OK closes" "yes yes yes" "$opened $shown $dismissed"

  local restored=""
  if dialog_opens; then
    type_into_dialog "$w/d.dat_bmoc"
    wait_for 60 test -s "$w/d.dat"
    restored=$(cat "$w/d.dat" 2>&1)
  fi
  check "win64 penu.exe restores the typed file" typed "$restored"
  check "win64 penu.exe: the failed file left nothing" "a.dat a.dat_bmoc b.dat b.dat_bmoc c.dat_bmoc d.dat d.dat_bmoc folder" \
    "$(cd "$w" && ls -A | tr '\n' ' ' | sed 's/ $//')"
  close_gui
  check "win64 penu.exe ends normally when closed" 0 "$closed"
}

# The 32-bit window, from a keyboard: its button, then the path typed into
# the dialog. Under the emulator a restore in the window hangs, so there it
# only opens its dialog and closes it (the window's restore is the win64
# zip's), and a start that stops answering or a window that crashes is
# started again, three and five times at most.
window32() {
  local dist=$1 opened=yes restored="" attempt try
  closed=""
  deflate "restored in the window" >"$work/window.dat_bmoc"
  for attempt in 1 2 3 4 5; do
    for try in 1 2 3; do
      if start_gui wine32_run "$dist" && wait_for 120 settled && dialog_opens; then
        echo "dialog open after $(elapsed)"
        opened=yes
        break
      fi
      opened=no
      [ "$emulated" = no ] && break
      stop_gui
      again "$try" 3 || break
      echo "the emulated start did not answer: starting penu.exe again"
    done
    [ "$opened" = yes ] || break
    if [ "$emulated" = yes ]; then
      wait_for 120 settled
      xdotool key Escape
      wait_for 60 same $dialog_x $dialog_y
    else
      type_into_dialog "$work/window.dat_bmoc"
      wait_for 300 test -s "$work/window.dat"
      restored=$(cat "$work/window.dat" 2>&1)
    fi
    wait_for 60 settled
    shoot "$shots/penu-win32-window.png"
    close_gui
    if [ "$closed" != 0 ] && [ "$emulated" = yes ] && again "$attempt" 5; then
      echo "the emulated penu.exe did not end normally ($closed): starting it again"
      stop_gui
      continue
    fi
    break
  done
  if [ "$opened" = no ]; then
    check "win32 penu.exe opens its window and, from 開く, its Open dialog" open "not in time"
    return
  fi
  [ "$emulated" = yes ] || check "win32 penu.exe restores the typed file" "restored in the window" "$restored"
  check "win32 penu.exe ends normally when closed" 0 "$closed"
  echo "window closed after $(elapsed)"
}

for part in $parts; do
  zip=$(zip_of "$part") || { check "$part: a zip named in SHA256SUMS" named none; continue; }
  dist=$(unpack "$zip")
  echo "== $(basename "$zip")"
  case $part in
    win64)
      for locale in ja_JP en_US; do
        PENU_WINE_LOCALE=$locale.UTF-8 cli_list "win64-$locale" win64_run "$dist" no
      done
      cli_test win64 "$dist"
      window64 "$dist"
      ;;
    win32)
      cli_list win32 wine32_run "$dist" "$emulated"
      window32 "$dist"
      ;;
  esac
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
