#!/usr/bin/env bash
# penu-cli's --test and -r, its wildcards, help switches and names, and its
# progress line on a narrow terminal, as a script sees them.
# Usage and settings as cli_test.sh: options_test.sh COMMAND...
set -u
cli=("$@")
# Some cases run in another folder.
for i in "${!cli[@]}"; do [ -e "${cli[$i]}" ] && cli[$i]=$(realpath "${cli[$i]}"); done
windows=${PENU_CLI_WINDOWS:-}
encoding=UTF-8
if [ "$windows" = 1 ]; then encoding=CP932; fi
encoding=${PENU_CLI_ENCODING:-$encoding}
dir=$(mktemp -d)
errors=$(mktemp)
trap 'chmod -R u+rwx "$dir"; rm -rf "$dir" "$errors"' EXIT
source "$(dirname "$0")/lib.sh"

utf8raw() { tr -d '\r' | iconv -f "$encoding" -t UTF-8; }
utf8() { utf8raw | unreasoned; }

# run ARGS...: runs penu-cli without a terminal (through ${as[@]} when set);
# sets out and err (standard output and error, as UTF-8) and code.
as=()
run() {
  local raw
  raw=$("${as[@]}" "${cli[@]}" "$@" 2>"$errors" </dev/null)
  code=$?
  out=$(printf '%s' "$raw" | utf8)
  err=$(utf8 <"$errors")
}


# Everything under the test's folder, with sizes: what "nothing written" means.
listing() { (cd "$dir" && find . -path ./tree/locked -prune -o -printf '%p %s\n' | LC_ALL=C sort); }

long=$(seq 1 8000)

# --test: every file is judged, by the restore's own rules and words, and
# nothing is written.
mkdir "$dir/t"
deflate "$long" >"$dir/t/whole_bmoc"
deflate "$long" | head -c 2000 >"$dir/t/cut_bmoc"
printf '\x07bad' >"$dir/t/corrupt_bmoc"
: >"$dir/t/empty_bmoc"
deflate two >"$dir/t/z_bmoc"
# What the restore would meet at the output: its folder missing (the marker
# leaves the folder's name too), a directory or a read-only file at its name;
# an output that exists is no error, the restore would ask.
mkdir "$dir/t/folder_bmoc" "$dir/t/dir"
for name in folder_bmoc/a.dat_bmoc dir_bmoc readonly_bmoc exists_bmoc; do deflate "$name" >"$dir/t/$name"; done
echo old >"$dir/t/exists"
echo old >"$dir/t/readonly"
chmod a-w "$dir/t/readonly"
# name|verdict (missing_bmoc is never made)
table="whole_bmoc|OK
cut_bmoc|unexpected end of file.
corrupt_bmoc|data error.
missing_bmoc|ファイル $(at t/missing_bmoc) は開けません.
empty_bmoc|OK
folder_bmoc/a.dat_bmoc|ファイル $(at t/folder/a.dat) を作成できません.
dir_bmoc|ファイル $(at t/dir) を作成できません.
readonly_bmoc|ファイル $(at t/readonly) を作成できません.
exists_bmoc|OK
z_bmoc|OK"
args=() expected=()
while IFS='|' read -r name verdict; do
  args+=("$(at "t/$name")")
  expected+=("$(at "t/$name"): $verdict")
done <<<"$table"
before=$(listing)
run --test "${args[@]}"
check "--test judges every file, in order" "1 $(printf '%s\n' "${expected[@]}")" "$code $out"
check "--test writes only its lines to standard output" "" "$err"
check "--test writes nothing" "$before" "$(listing)"
run -t "$(at t/whole_bmoc)" "$(at t/z_bmoc)" "$(at t/empty_bmoc)"
check "-t: every file whole is 0" "0 $(at t/whole_bmoc): OK
$(at t/z_bmoc): OK
$(at t/empty_bmoc): OK" "$code $out"
run --test --yes "$(at t/whole_bmoc)"
check "--test with --yes is a usage error" 2 "$code"
run --test
check "--test without files is a usage error" 2 "$code"

# -r: a tree with patches at several depths, a file without the marker, one
# whose marker has the wrong case, links, a FIFO and a folder nobody may read.
# ソ and 表 end in the byte of a backslash in code page 932.
mkdir -p "$dir/tree/b/d" "$dir/tree/ソ"
for name in Q_bmoc a_bmoc b/d/y_bmoc b/x_bmoc c_bmoc m_bmoc ソ/表_bmoc; do deflate "$name" >"$dir/tree/$name"; done
printf '\x07bad' >"$dir/tree/b/w_bmoc"
deflate upper >"$dir/tree/SOUND.DAT_BMOC"
echo plain >"$dir/tree/note.txt"
ln -s b "$dir/tree/link"
# Wine shows a link to a file as the file itself, and opens a FIFO as a file.
if [ "$windows" != 1 ]; then
  ln -s a_bmoc "$dir/tree/link_bmoc"
  mkfifo "$dir/tree/fifo_bmoc"
fi
# The folder penu-cli cannot read: root reads every folder, so as root the
# native program runs as nobody instead; Wine's programs run as root here.
locked=
if [ "$(id -u)" != 0 ]; then
  locked=yes
elif [ "$windows" != 1 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  locked=yes
  as=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
  chmod -R a+rwX "$dir"
else
  echo "skipped: a folder that cannot be read (Wine runs as root here)"
fi
if [ -n "$locked" ]; then
  mkdir "$dir/tree/locked"
  deflate hidden >"$dir/tree/locked/h_bmoc"
  chmod 000 "$dir/tree/locked"
fi
# In byte order, each folder's files and subfolders together.
order=(Q_bmoc a_bmoc b/d/y_bmoc b/w_bmoc b/x_bmoc c_bmoc)
if [ -n "$locked" ]; then order+=(locked); fi
order+=(m_bmoc ソ/表_bmoc)
expected=()
for name in "${order[@]}"; do
  case $name in
    b/w_bmoc) verdict="data error." ;;
    locked) verdict="ファイル $(at tree/locked) は開けません." ;;
    *) verdict=OK ;;
  esac
  expected+=("$(at "tree/$name"): $verdict")
done
before=$(listing)
run --test -r "$(at tree)"
check "-r --test takes every patch under the folder, in order" "1 $(printf '%s\n' "${expected[@]}")" "$code $out"
check "-r --test writes nothing" "$before" "$(listing)"
run --test "$(at tree/b)"
check "without -r a folder cannot be opened" "1 $(at tree/b): ファイル $(at tree/b) は開けません." "$code $out"
run --recursive --test "$(at tree/b/x_bmoc)" "$(at tree/b)" "$(at tree/c_bmoc)"
check "-r puts a folder's files at its place in the list" "1 ${expected[4]}
${expected[2]}
${expected[3]}
${expected[4]}
${expected[5]}" "$code $out"

deflate w >"$dir/tree/b/w_bmoc"
run --yes -r "$(at tree)"
total=${#order[@]}
counts=()
for i in $(seq 0 "$total"); do counts+=("$i/$total"); done
if [ -n "$locked" ]; then
  # The folder's open error comes at its place and ends the list there, once
  # the files before it are done (together: the counter moves once).
  check "a restore with -r stops at the folder it cannot read" "1 ${counts[0]}
${counts[6]}
ファイル $(at tree/locked) は開けません." "$code $err"
  check "the files before it are restored, those after it are not" "Q_bmoc a_bmoc b/d/y_bmoc w b/x_bmoc c_bmoc" \
    "$(cd "$dir/tree" && for f in Q a b/d/y b/w b/x c; do printf '%s ' "$(cat "$f")"; done | sed 's/ $//'; ls m ソ/表 2>/dev/null)"
else
  check "a restore with -r restores every patch under the folder" "0 ${counts[0]}
${counts[$total]}" "$code $err"
  check "each in its place" "Q_bmoc a_bmoc b/d/y_bmoc w b/x_bmoc c_bmoc m_bmoc ソ/表_bmoc" \
    "$(cd "$dir/tree" && for f in Q a b/d/y b/w b/x c m ソ/表; do printf '%s ' "$(cat "$f")"; done | sed 's/ $//')"
fi
check "a marker of the wrong case is no marker" same "$(deflate upper | cmp -s - "$dir/tree/SOUND.DAT_BMOC" && echo same)"
as=()

# A listing that fails partway stands for its folder's files as that
# folder's open error, at its place, so a check never calls a tree whole with
# files left out. The failure is a read error injected into the first read
# of b (the first two reads list e). Natively, where strace can inject one.
if [ "$windows" != 1 ] && strace -qq -o /dev/null true 2>/dev/null; then
  mkdir -p "$dir/e/b"
  for name in a_bmoc b/x_bmoc c_bmoc; do deflate "$name" >"$dir/e/$name"; done
  # LeakSanitizer cannot run under ptrace: a sanitized build leaves it out here.
  as=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0"
    strace -qq -f -o /dev/null -e trace=getdents64 -e inject=getdents64:error=EIO:when=3)
  run --test -r "$(at e)"
  as=()
  check "a folder whose listing fails is its open error, in its place" "1 $(at e/a_bmoc): OK
$(at e/b): ファイル $(at e/b) は開けません.
$(at e/c_bmoc): OK" "$code $out"
else
  echo "skipped: a listing that fails (no strace, or it cannot trace here)"
fi

# Names the code page cannot hold (café, Korean under code page 932) never
# become another file's name, as a best fit would make them (café is not
# cafe): such a file is its open error, naming it with '?' for what cannot
# cross, at its place; a folder is reached by its short name. Where the code
# page holds them they are names like any other.
mkdir -p "$dir/u/both" "$dir/u/only" "$dir/u/ko" "$dir/u/kodir/한국"
deflate accent >"$dir/u/both/café.dat_bmoc"
deflate plain >"$dir/u/both/cafe.dat_bmoc"
deflate accent >"$dir/u/only/café.dat_bmoc"
deflate korean >"$dir/u/ko/한국어_bmoc"
deflate z >"$dir/u/ko/z_bmoc"
deflate inside >"$dir/u/kodir/한국/k_bmoc"
if [ "$encoding" = CP932 ]; then
  cannot() { printf '%s: ファイル %s は開けません.' "$(at "$1")" "$(at "$1")"; }
  run --test -r "$(at u/both)"
  check "-r: a name the code page cannot hold is its open error, not another file" "1 $(cannot 'u/both/caf?.dat_bmoc')
$(at u/both/cafe.dat_bmoc): OK" "$code $out"
  run --test "$(at 'u/both/*.dat_bmoc')"
  check "a pattern: a name the code page cannot hold is its open error" "1 $(cannot 'u/both/caf?.dat_bmoc')
$(at u/both/cafe.dat_bmoc): OK" "$code $out"
  run --test "$(at u/both/café.dat_bmoc)"
  check "a name typed: the file the user named, never its look-alike" "1 $(cannot 'u/both/caf?.dat_bmoc')" "$code $out"
  run --yes -r "$(at u/only)"
  check "the error names the file the user has, as well as the code page can" "1 0/1
ファイル $(at 'u/only/caf?.dat_bmoc') は開けません." "$code $err"
  check "and nothing is written" "café.dat_bmoc" "$(ls "$dir/u/only")"
  run --test -r "$(at u/ko)"
  check "a name with nothing the code page holds is its open error, at its place" "1 $(cannot 'u/ko/???_bmoc')
$(at u/ko/z_bmoc): OK" "$code $out"
  run --yes -r "$(at u/kodir)"
  check "a folder the code page cannot name is reached by its short name" "0 inside" \
    "$code $(cat "$dir/u/kodir/한국/k" 2>&1)"
else
  run --yes -r "$(at u)"
  check "-r restores every name the code page holds" "0 accent plain accent korean z inside" \
    "$code $(cd "$dir/u" && for f in both/café.dat both/cafe.dat only/café.dat ko/한국어 ko/z kodir/한국/k; do
      printf '%s ' "$(cat "$f" 2>&1)"; done | sed 's/ $//')"
fi

# A check interrupted ends as a restore does, by the signal, after the lines
# of the files it finished. SIGTERM, as a background job ignores SIGINT.
# Natively only: Wine opens a FIFO without waiting for its writer.
if [ "$windows" != 1 ]; then
  slow "$dir/t/slow_bmoc" 2>/dev/null  # its writer meets a closed pipe
  args=("$(at t/z_bmoc)" "$(at t/slow_bmoc)" "$(at t/whole_bmoc)")
  : >"$errors"
  "${cli[@]}" --test "${args[@]}" >"$errors" 2>/dev/null </dev/null &
  pid=$!
  for _ in $(seq 100); do [ -s "$errors" ] && break; sleep 0.05; done
  kill -TERM "$pid"
  wait "$pid"
  code=$?
  wait
  check "an interrupted check ends by the signal after the files it finished" "143 $(at t/z_bmoc): OK" \
    "$code $(cat "$errors")"
  rm -f "$dir/t/slow_bmoc"
fi

# Wildcards: Windows programs expand them themselves, in the last component;
# elsewhere the shell has done it and a pattern is a name like any other.
mkdir "$dir/w"
for name in one.dat_bmoc two.dat_bmoc three.bin_bmoc; do deflate "$name" >"$dir/w/$name"; done
pattern=$(at 'w/*.dat_bmoc')
if [ "$windows" = 1 ]; then
  run --test "$pattern" "$(at 'w/t??ee.bin_bmoc')"
  check "a pattern stands for the files it matches, in order" "0 $(at w/one.dat_bmoc): OK
$(at w/two.dat_bmoc): OK
$(at w/three.bin_bmoc): OK" "$code $out"
  run --test "$(at 'w/*.none_bmoc')"
  check "a pattern that matches nothing is named as typed" \
    "1 $(at 'w/*.none_bmoc'): ファイル $(at 'w/*.none_bmoc') は開けません." "$code $out"
  run --test -r "$(at 'tr*')"
  check "-r takes the folders a pattern matches" "$([ -n "$locked" ] && echo 1 || echo 0) $(printf '%s\n' \
    "${expected[@]//data error./OK}")" "$code $out"
  run --yes "$pattern"
  check "a restore takes the matched files" "0 0/2 2/2 one.dat_bmoc two.dat_bmoc" \
    "$code $(echo $err) $(cat "$dir/w/one.dat") $(cat "$dir/w/two.dat")"
else
  run --test "$pattern"
  check "a pattern the shell left is a name" "1 $pattern: ファイル $pattern は開けません." "$code $out"
fi

# Help: -h as --help, and /? on Windows.
run --help
help=$out
check "--help prints the help" "0 使い方: penu-cli" "$code ${help%% \[*}"
run -h
check "-h prints the same help" "0 $help" "$code $out"
run --test '/?'
if [ "$windows" = 1 ]; then
  check "/? prints the same help" "0 $help" "$code $out"
else
  check "/? is a name here" "1 /?: ファイル /? は開けません." "$code $out"
fi

# Names as typed: on Windows made full before the batch, so that a relative
# name is replaced in place and messages name the file in full; elsewhere
# they stay as typed.
mkdir "$dir/n"
deflate new >"$dir/n/sound.dat_bmoc"
echo old >"$dir/n/sound.dat"
out=$(cd "$dir/n" && "${cli[@]}" --yes sound.dat_bmoc 2>&1 </dev/null | utf8)
check "a relative name replaces the file beside it" "0/1
1/1 new" "$out $(cat "$dir/n/sound.dat")"
check "and leaves nothing else" "sound.dat
sound.dat_bmoc" "$(ls -A "$dir/n")"
if [ "$windows" = 1 ]; then shown=$(at n/none_bmoc) dotted=$(at n/sound.dat_bmoc); else shown=none_bmoc dotted=../n/sound.dat_bmoc; fi
out=$(cd "$dir/n" && "${cli[@]}" none_bmoc 2>&1 </dev/null | utf8)
check "a message names the file as the batch took it" "0/1
ファイル $shown は開けません." "$out"
out=$(cd "$dir/n" && "${cli[@]}" --test ../n/sound.dat_bmoc 2>&1 </dev/null | utf8)
check "--test names it so too" "$dotted: OK" "$out"

# A patch set names its own folders: a folder named .._bmoc would become ..,
# and the restore would write above the set (here into "startup"). Refused as
# the output's create error, with penu-cli's reason, however the file comes;
# the files before it are restored, nothing else is written.
mkdir -p "$dir/s/startup" "$dir/s/home/patch/.._bmoc/.._bmoc/startup"
deflate owned >"$dir/s/home/patch/.._bmoc/.._bmoc/startup/evil.bat_bmoc"
deflate fine >"$dir/s/home/patch/-good.dat_bmoc"
evil=home/patch/.._bmoc/.._bmoc/startup/evil.bat_bmoc
refused="ファイル $(at s/home/patch/../../startup/evil.bat) を作成できません."
run --yes -r "$(at s/home/patch)"
check "-r: a folder named .._bmoc is refused, after the files before it" "1 0/2
1/2
$refused fine" "$code $err $(cat "$dir/s/home/patch/-good.dat")"
check "penu-cli says why" "$refused (_bmoc を除いた名前がパッチのあるフォルダーの外を指します)" "$(utf8raw <"$errors" | tail -n 1)"
run --yes "$(at s/$evil)"
check "a name: refused too" "1 0/1
$refused" "$code $err"
if [ "$windows" = 1 ]; then relative=$refused; else relative=${refused/$dir\/s\/home\/patch\//}; fi
err=$(cd "$dir/s/home/patch" && "${cli[@]}" --yes "${evil#home/patch/}" 2>&1 >/dev/null </dev/null | utf8)
check "a relative name: refused too" "0/1
$relative" "$err"
run --test -r "$(at s/home/patch)"
check "--test reports it as the restore would" "1 $(at s/home/patch/-good.dat_bmoc): OK
$(at s/$evil): $refused" "$code $out"
check "nothing is written above the set" "" "$(ls "$dir/s/startup")"

# The progress line on a terminal 40 columns wide, for a name far wider: it
# never reaches the last column (so a carriage return can rewrite it), keeps
# the name's start and end around "...", and is padded and cleared in
# columns. Natively only, as in cli_test.sh.
if [ "$windows" != 1 ] && command -v script >/dev/null; then
  name="とても長い名前のパッチファイル、まだまだ続きますよ、ほら.dat_bmoc"
  slow "$dir/$name"
  shown=$(script -qec "stty cols 40 rows 24; exec $(printf '%q ' "${cli[@]}" --yes "$(at "$name")")" /dev/null \
    </dev/null)
  wait
  verdict=$(printf '%s' "$shown" | python3 -c '
import re, sys, unicodedata
shown = sys.stdin.buffer.read().decode()
columns = lambda s: sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in s)
lines = [s for s in re.split("\r\n?", shown) if "MB/s" in s]
if not lines: sys.exit("no progress line: %r" % shown)
for s in lines:
    if columns(s) > 39: sys.exit("%d columns: %r" % (columns(s), s))
    if not re.match("とても.*\\.\\.\\..*_bmoc  [0-9.]+ MB  [0-9]+ MB/s *$", s): sys.exit("not shortened: %r" % s)
clear = re.search("\r( +)\r1/1", shown)
if not clear or columns(clear.group(1)) > 39: sys.exit("not cleared within the line: %r" % shown[-80:])
print("fits")')
  check "the progress line fits a narrow terminal" fits "$verdict"
  rm -f "$dir/$name"
fi

# Short options go together in any order: -rt and -tr are -r -t, and -h
# among them asks for the help.
mkdir -p "$dir/short/sub"
deflate one >"$dir/short/sub/a_bmoc"
printf '\x07bad' >"$dir/short/b_bmoc"
for args in "-r -t" -rt -tr -trt; do
  read -ra words <<<"$args"
  run "${words[@]}" "$(at short)"
  check "$args is -r -t" "1 $(at short/b_bmoc): data error.
$(at short/sub/a_bmoc): OK" "$code $out"
done
run -rh "$(at short)"
check "-rh prints the help" "0 $help" "$code $out"
# Windows makes a name full.
if [ "$windows" = 1 ]; then shown=$(at -rt); else shown=-rt; fi
err=$(cd "$dir" && "${cli[@]}" -- -rt 2>&1 >/dev/null </dev/null | utf8)
check "after -- a bundle is a name" "0/1
ファイル $shown は開けません." "$err"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
