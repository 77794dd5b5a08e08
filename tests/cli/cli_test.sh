#!/usr/bin/env bash
# penu-cli as a script sees it: exit codes, the counter lines, the answers.
# Usage: cli_test.sh COMMAND... (penu-cli, or a runner and penu-cli.exe)
# PENU_CLI_WINDOWS=1: penu-cli.exe under Wine, which is given Windows paths
# (Z: is /) and writes in its ANSI code page: PENU_CLI_ENCODING, CP932 unless
# it is the build that declares UTF-8.
# PENU_VERSION: the version the project declares.
set -u
cli=("$@")
windows=${PENU_CLI_WINDOWS:-}
encoding=UTF-8
if [ "$windows" = 1 ]; then encoding=CP932; fi
encoding=${PENU_CLI_ENCODING:-$encoding}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/lib.sh"

# capture ARGS...: runs penu-cli without a terminal; sets out (as UTF-8) and code.
capture() {
  local raw
  raw=$("${cli[@]}" "$@" 2>&1 </dev/null)
  code=$?
  out=$(printf '%s' "$raw" | tr -d '\r' | iconv -f "$encoding" -t UTF-8 | unreasoned)
}

# onTerminal ARGS...: what penu-cli prints on a terminal (script gives it one;
# under Wine a console on that terminal), without input.
onTerminal() { script -qec "$(printf '%q ' "${cli[@]}" "$@")" /dev/null </dev/null | tr -d '\r' | unreasoned; }

deflate one >"$dir/a.txt_bmoc"
deflate two >"$dir/b.txt_bmoc"

capture "$(at a.txt_bmoc)" "$(at b.txt_bmoc)"
check "decodes a batch" "0 one two" "$code $(cat "$dir/a.txt") $(cat "$dir/b.txt")"
check "prints the counter on a line as files are done" $'0/2\n2/2' "$out"

echo old >"$dir/a.txt"
capture "$(at a.txt_bmoc)"
check "without a terminal the answer is no" "0 old" "$code $(cat "$dir/a.txt")"
capture --no "$(at a.txt_bmoc)"
check "--no keeps the file" "0 old" "$code $(cat "$dir/a.txt")"
capture --yes "$(at a.txt_bmoc)"
check "--yes replaces it" "0 one" "$code $(cat "$dir/a.txt")"

# Each file kept is named on a line of its own, so that a log says what was
# not replaced, and the end counts them; a file restored is not named.
mkdir "$dir/keep"
for name in k1 new k2; do deflate "$name" >"$dir/keep/$name.txt_bmoc"; done
for option in --no ""; do
  echo old >"$dir/keep/k1.txt"
  echo old >"$dir/keep/k2.txt"
  rm -f "$dir/keep/new.txt"
  capture $option "$(at keep/k1.txt_bmoc)" "$(at keep/new.txt_bmoc)" "$(at keep/k2.txt_bmoc)"
  # How far the counter moves at a time is the group's affair.
  check "${option:-no terminal}: the files kept are named and counted" "0 $(at keep/k1.txt): 置き換えませんでした
$(at keep/k2.txt): 置き換えませんでした
3/3
置き換えなかったファイル: 2 old new old " \
    "$code $(grep -vx '[0-2]/3' <<<"$out") $(for f in k1 new k2; do printf '%s ' "$(cat "$dir/keep/$f.txt")"; done)"
done

# On a terminal the question is asked there (script gives penu-cli one).
if [ "$windows" != 1 ] && command -v script >/dev/null; then
  command=$(printf '%q ' "${cli[@]}" "$(at a.txt_bmoc)")
  echo old >"$dir/a.txt"
  asked=$(printf 'n\n' | script -qec "$command" /dev/null | tr -d '\r')
  check "no on the terminal keeps the file" "old" "$(cat "$dir/a.txt")"
  question="$(at a.txt)"$'\n"savefile"はすでにあるぽい\n上書きしてもおｋ？ [y/N] '
  check "the question names the file, then shows both lines" yes \
    "$([[ $asked == *"$question"* ]] && echo yes || echo "$asked")"
  # Yes as typed with the IME on too; anything else is no.
  while IFS='|' read -r typed kept; do
    echo old >"$dir/a.txt"
    printf '%s\n' "$typed" | script -qec "$command" /dev/null >/dev/null
    check "answer '$typed'" "$kept" "$([ "$(cat "$dir/a.txt")" = old ] && echo kept || echo replaced)"
  done <<'EOF'
y|replaced
Y|replaced
yes|replaced
ｙ|replaced
Ｙ|replaced
はい|replaced
Yes|replaced
YES|replaced
ｙｅｓ|replaced
Ｙｅｓ|replaced
はい |replaced
 y|replaced
　はい　|replaced
n|kept
|kept
ｎ|kept
いいえ|kept
yes please|kept
EOF
  # Typed under a locale of another encoding, which the terminal sends in.
  mkdir "$dir/locale"
  if [ "${#cli[@]}" -gt 1 ]; then
    # The static i686 build reads the converters' list there but loads none.
    echo "skipped: answers in EUC-JP under an emulator, where the static build converts nothing"
  elif command -v localedef >/dev/null && localedef -i ja_JP -f EUC-JP "$dir/locale/ja_JP.eucJP" 2>/dev/null; then
    for typed in はい Ｙｅｓ; do
      echo old >"$dir/a.txt"
      printf '%s\n' "$typed" | iconv -f UTF-8 -t EUC-JP |
        LOCPATH=$dir/locale LC_ALL=ja_JP.eucJP script -qec "$command" /dev/null >/dev/null
      check "answer '$typed' in EUC-JP" replaced "$([ "$(cat "$dir/a.txt")" = old ] && echo kept || echo replaced)"
    done
  else
    echo "skipped: answers in EUC-JP (no localedef, or no ja_JP source or EUC-JP charmap)"
  fi
  # Ctrl-D (the end of the input) is no, and ends the prompt's line: what
  # follows starts a line of its own.
  echo old >"$dir/a.txt"
  asked=$(printf '\004' | script -qec "$command" /dev/null | tr -d '\r')
  check "Ctrl-D at the question ends its line and keeps the file" "yes old" \
    "$([[ $asked == *"[y/N] "$'\n'"$(at a.txt): 置き換えませんでした"$'\n'* ]] && echo yes || echo "$asked") \
$(cat "$dir/a.txt")"
  # With standard error in a log the question is asked on the terminal itself.
  echo old >"$dir/a.txt"
  asked=$(printf 'y\n' | script -qec "$command 2>$(printf '%q' "$dir/log")" /dev/null | tr -d '\r')
  check "with standard error redirected the terminal shows the question" yes \
    "$([[ $asked == *"$question"* ]] && echo yes || echo "$asked")"
  check "and takes the answer there" "one $(printf '0/1\n1/1')" "$(cat "$dir/a.txt") $(cat "$dir/log")"
fi

# A restore that takes a while shows one line on a terminal, rewritten in
# place and cleared before the counter line; in a pipe only the counter lines.
# The input is a pipe fed for about 1.6 s; natively only, as Wine opens a
# FIFO without waiting for its writer.
if [ "$windows" != 1 ] && command -v script >/dev/null; then
  slow "$dir/slow_bmoc"
  shown=$(script -qec "$(printf '%q ' "${cli[@]}" --yes "$(at slow_bmoc)")" /dev/null </dev/null)
  wait
  line=$'\rslow_bmoc  [0-9.]+ MB  [0-9]+ MB/s'
  check "a long restore shows its progress on a terminal" yes "$([[ $shown =~ $line ]] && echo yes || echo "$shown")"
  cleared=$'\r +\r1/1\r?$'
  check "the progress line is cleared before the counter line" yes \
    "$([[ $shown =~ $cleared ]] && echo yes || echo "$shown")"
  rm -f "$dir/slow_bmoc" "$dir/slow"
  slow "$dir/slow_bmoc"
  capture --yes "$(at slow_bmoc)"
  wait
  check "in a pipe only the counter lines appear" $'0 0/1\n1/1' "$code $out"
  rm -f "$dir/slow_bmoc" "$dir/slow"
fi

# A file that appears while the patch is restored is someone else's: --no
# does not let it go, so it stays and the restore ends with the create error.
if [ "$windows" != 1 ]; then
  appearing "$dir/late_bmoc" "$dir/late"
  capture --no "$(at late_bmoc)"
  wait
  holds=$(echo theirs | cmp -s - "$dir/late" && echo theirs || echo other)
  check "a file that appears meanwhile stays" "1 0/1
ファイル $(at late) を作成できません. theirs late late_bmoc " \
    "$code $out $holds $(cd "$dir" && ls -A late* | tr '\n' ' ')"
  rm -f "$dir"/late*
fi

# Names the code page can hold are restored under exactly those names, and
# messages name them as they are.
if [ "$encoding" = CP932 ]; then
  # ソ and 表 end in the byte of a backslash.
  names=("ぺぬｶﾀｶﾅ①" "ソ表示")
else
  names=("café" "한국어" "ぺぬｶﾀｶﾅ①" "絵文字😀")
fi
args=()
for name in "${names[@]}"; do
  deflate "$name" >"$dir/$name.txt_bmoc"
  args+=("$(at "$name.txt_bmoc")")
done
capture --yes "${args[@]}"
restored=$code
for name in "${names[@]}"; do restored+=" $(cat "$dir/$name.txt" 2>&1)"; done
check "restores names of the code page under exactly those names" "0 ${names[*]}" "$restored"
capture "$(at "${names[*]}_bmoc")"
check "names them in a message" "1 0/1
ファイル $(at "${names[*]}_bmoc") は開けません." "$code $out"
# On a console (Wine gives penu-cli.exe one on script's terminal) the message
# reads right although the console's code page is 932 under either build.
# Wine's console draws nothing beyond the BMP: the emoji stays out.
if [ "$windows" = 1 ] && command -v script >/dev/null; then
  bmp="${names[*]:0:3}"
  shown=$(script -qec "$(printf '%q ' "${cli[@]}" "$(at "${bmp}_bmoc")")" /dev/null </dev/null | tr -d '\r')
  message="ファイル $(at "${bmp}_bmoc") は開けません."
  check "on a console the message reads right" yes "$([[ $shown == *"$message"* ]] && echo yes || echo "$shown")"
fi

# A name is shown, never obeyed: on a terminal its control characters show as
# "?" (a carriage return that would rewrite the line, a title or colour
# sequence); to a pipe it stays exact. Natively only: Windows names hold none.
if [ "$windows" != 1 ] && command -v script >/dev/null; then
  mkdir "$dir/ctl"
  whole=$'z\rfake.txt_bmoc' bad=$'e\e]0;owned\a.txt_bmoc' missing=$'m\e[31m_bmoc'
  deflate whole >"$dir/ctl/$whole"
  printf '\x07bad' >"$dir/ctl/$bad"
  echo old >"$dir/ctl/z"$'\r'"fake.txt"
  shownWhole="$dir/ctl/z?fake.txt_bmoc" shownBad="$dir/ctl/e?]0;owned?.txt_bmoc"
  check "--test on a terminal shows control characters as ?" "$shownWhole: OK
$shownBad: data error." "$(onTerminal --test "$dir/ctl/$whole" "$dir/ctl/$bad")"
  check "--test to a pipe keeps names exact" "$dir/ctl/$whole: OK
$dir/ctl/$bad: data error." "$("${cli[@]}" --test "$dir/ctl/$whole" "$dir/ctl/$bad" 2>&1 </dev/null)"
  while IFS='|' read -r name message; do
    check "an error on a terminal shows the name: $message" "0/1
$message" "$(onTerminal --yes "$dir/ctl/${!name}")"
  done <<EOF
bad|$shownBad: data error.
missing|ファイル $dir/ctl/m?[31m_bmoc は開けません.
EOF
  check "a name taken for an option shows the name" "penu-cli: -?[2J というオプションはありません" \
    "$(onTerminal $'-\e[2J' | head -1)"
  check "to a pipe the error keeps the name exact" "0/1
$dir/ctl/$bad: data error." "$("${cli[@]}" --yes "$dir/ctl/$bad" 2>&1 </dev/null)"
  asked=$(printf 'n\n' | script -qec "$(printf '%q ' "${cli[@]}" "$dir/ctl/$whole")" /dev/null | tr -d '\r')
  check "the question shows the name" yes "$([[ $asked == *"$dir/ctl/z?fake.txt"$'\n'* ]] && echo yes || echo "$asked")"
  slow "$dir/ctl/s"$'\e[2J'"_bmoc"
  shown=$(script -qec "$(printf '%q ' "${cli[@]}" --yes "$dir/ctl/s"$'\e[2J'"_bmoc")" /dev/null </dev/null)
  wait
  check "the progress line shows the name" "yes no" "$([[ $shown == *$'\rs?[2J_bmoc  '* ]] && echo yes || echo "$shown") \
$([[ $shown == *$'\e'* ]] && echo escape || echo no)"
fi

# Characters that turn the text after them around, or end a line where the
# terminal does not, show as "?" too, in every line that names a file; to a
# pipe they stay exact. Under Wine where the code page holds them (the build
# that declares UTF-8), on its console; the question and the progress line
# natively.
if [ "$encoding" = UTF-8 ] && command -v script >/dev/null; then
  mkdir "$dir/bidi"
  # A whole patch for each character.
  mapfile -t turning < <(python3 -c 'import sys
for c in (0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069, 0x200e, 0x200f, 0x61c,
          0x2028, 0x2029):
    sys.stdout.buffer.write(("t%s.txt_bmoc\n" % chr(c)).encode())')
  override=$'\xe2\x80\xae' isolate=$'\xe2\x81\xa6'
  args=() exact=''
  for name in "${turning[@]}"; do
    deflate x >"$dir/bidi/$name"
    args+=("$(at "bidi/$name")")
    exact+=$'\n'"$(at "bidi/$name"): OK"
  done
  # Line by line: Wine's console wraps each write in its own sequences.
  out=$(onTerminal --test "${args[@]}")
  check "--test on a terminal shows them as ?" "${#turning[@]}" "$(grep -cF "$(at bidi/t?.txt_bmoc): OK" <<<"$out")"
  capture --test "${args[@]}"
  check "--test to a pipe keeps them exact" "0 ${exact#$'\n'}" "$code $out"
  # The override draws a?txt.exe.dat_bmoc as aexe.txt.dat_bmoc.
  printf '\x07bad' >"$dir/bidi/a${override}txt.exe.dat_bmoc"
  out=$(onTerminal --yes "$(at "bidi/a${override}txt.exe.dat_bmoc")")
  message="$(at bidi/a?txt.exe.dat_bmoc): data error."
  check "an error on a terminal shows them as ?" yes "$([[ $out == *"$message"* ]] && echo yes || echo "$out")"
  out=$(onTerminal "$(at "bidi/m${isolate}_bmoc")")
  message="ファイル $(at bidi/m?_bmoc) は開けません."
  check "the open error on a terminal shows them as ?" yes "$([[ $out == *"$message"* ]] && echo yes || echo "$out")"
  out=$(onTerminal "-${override}x.dat_bmoc")
  message="penu-cli: -?x.dat_bmoc というオプションはありません"
  check "a name taken for an option shows them as ?" yes "$([[ $out == *"$message"* ]] && echo yes || echo "$out")"
  if [ "$windows" != 1 ]; then
    echo old >"$dir/bidi/q${override}.txt"
    deflate new >"$dir/bidi/q${override}.txt_bmoc"
    asked=$(printf 'n\n' | script -qec "$(printf '%q ' "${cli[@]}" "$dir/bidi/q${override}.txt_bmoc")" /dev/null |
      tr -d '\r')
    check "the question shows them as ?" yes \
      "$([[ $asked == *"$dir/bidi/q?.txt"$'\n'* ]] && echo yes || echo "$asked")"
    slow "$dir/bidi/p${isolate}_bmoc"
    shown=$(script -qec "$(printf '%q ' "${cli[@]}" --yes "$dir/bidi/p${isolate}_bmoc")" /dev/null </dev/null)
    wait
    check "the progress line shows them as ?" yes "$([[ $shown == *$'\rp?_bmoc  '* ]] && echo yes || echo "$shown")"
  fi
fi

printf '\x07bad' >"$dir/c.txt_bmoc"
capture --yes "$(at a.txt_bmoc)" "$(at c.txt_bmoc)" "$(at b.txt_bmoc)"
check "an error ends the batch with the file's name and the error box text" "1 0/3
1/3
$(at c.txt_bmoc): data error." "$code $out"
# Two files committed at once: the error still names the third.
capture --yes "$(at a.txt_bmoc)" "$(at b.txt_bmoc)" "$(at c.txt_bmoc)"
check "after several files counted at once, the error names the file that failed" "1 0/3
2/3
$(at c.txt_bmoc): data error." "$code $out"
capture "$(at none_bmoc)"
check "names the file it cannot open" "1 0/1
ファイル $(at none_bmoc) は開けません." "$code $out"
# And says why, in the system's words (Wine's own under wine64).
why=$("${cli[@]}" "$(at none_bmoc)" 2>&1 </dev/null | tr -d '\r' | iconv -f "$encoding" -t UTF-8 | tail -n 1)
if [ "$windows" = 1 ]; then
  check "the open error says why" yes "$([[ $why =~ は開けません\.\ \(.+\)$ ]] && echo yes || echo "$why")"
else
  check "the open error says why" "ファイル $(at none_bmoc) は開けません. (No such file or directory)" "$why"
fi

# Few descriptors (a low limit of open files): the groups are made smaller,
# and every file is restored; with none left for a file, the error says so.
if [ "$windows" != 1 ]; then
  mkdir "$dir/many"
  "$make_patch" --words 150 --count 300 "$dir/many/f%03d.dat_bmoc"
  for limit in 64 20; do
    rm -f "$dir"/many/*.dat
    out=$( (ulimit -n $limit && "${cli[@]}" --yes -r "$dir/many" 2>&1 </dev/null | tail -n 1) )
    check "with $limit descriptors every file is restored" "300/300 300" "$out $(ls "$dir"/many/*.dat | wc -l)"
  done
  # Room for the standard three and the input alone (what the test was given
  # is closed first). Not under the sanitizers, which look at memory through
  # a pipe that a process out of descriptors cannot make.
  if [ -n "${ASAN_OPTIONS:-}" ]; then
    echo "skipped under the sanitizers: with none left"
  else
    (
      exec 2>"$dir/none.txt" </dev/null >/dev/null
      for fd in $(ls /proc/$BASHPID/fd); do [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done
      ulimit -n 4 && exec "${cli[@]}" --yes -r "$dir/many"
    ) 2>/dev/null
    check "with none left, the error says so" "ファイル $dir/many/f000.dat を作成できません. (Too many open files)" \
      "$(tail -n 1 "$dir/none.txt")"
  fi
fi

# A usage error says what was wrong in one line, then where the help is,
# as GNU tools do, not the help itself.
while IFS='|' read -r args reason; do
  read -ra words <<<"$args"
  capture "${words[@]}"
  check "usage error: ${args:-no arguments}" "2 $reason
詳しくは penu-cli --help を実行してください" "$code $out"
done <<'EOF'
|penu-cli: ファイルが指定されていません
--yes|penu-cli: ファイルが指定されていません
--bogus x|penu-cli: --bogus というオプションはありません
-rx x|penu-cli: -rx というオプションはありません
--yes --no x|penu-cli: --yes と --no は一緒に使えません
--test --yes x|penu-cli: --test は --yes、--no と一緒に使えません
-t --no x|penu-cli: --test は --yes、--no と一緒に使えません
-rt --no x|penu-cli: --test は --yes、--no と一緒に使えません
EOF
capture --help
check "--help prints the usage" "0 使い方" "$code $(echo "$out" | head -1 | cut -d: -f1)"
capture --version
check "--version prints the project's version" "0 penu-cli ${PENU_VERSION:-(PENU_VERSION unset)}" "$code $out"

# NUL is a character device, not a console: penu-cli.exe < NUL, as cmd starts
# it, asks nothing and the answer is no. (Wine hands cmd its arguments with
# their quotes escaped, so the names go unquoted: none may hold a space.)
if [ "$windows" = 1 ]; then
  exe=${cli[${#cli[@]}-1]}
  if [[ "$exe$dir" == *" "* ]]; then
    echo "skipped: < NUL (a space in $exe or $dir)"
  else
    echo old >"$dir/a.txt"
    raw=$("${cli[@]:0:${#cli[@]}-1}" cmd /c "Z:${exe//\//\\} $(at a.txt_bmoc) <NUL 2>&1")
    code=$?
    out=$(printf '%s' "$raw" | tr -d '\r' | iconv -f "$encoding" -t UTF-8)
    check "< NUL asks nothing and the answer is no" "0 0/1
$(at a.txt): 置き換えませんでした
1/1
置き換えなかったファイル: 1 old" "$code $out $(cat "$dir/a.txt")"
  fi
fi

# Redirected, penu-cli.exe writes in the console's output code page (932
# here under either build), which cmd reads a file or pipe with; a name it
# cannot hold shows "?". Wine 8's cmd reads for /f output a byte to a
# character, whatever the code page, so the batch reads the first line with
# set /p, which it reads in the console's code page as Windows' cmd does.
# Under script, for the console.
if [ "$windows" = 1 ] && command -v script >/dev/null; then
  exe=${cli[${#cli[@]}-1]}
  mkdir "$dir/cmd"
  # file|pattern|the line as cmd should read it
  rows="ぺぬ①.txt_bmoc|ぺぬ①.txt_bmoc|ぺぬ①.txt_bmoc"
  if [ "$encoding" = UTF-8 ]; then rows+=$'\ncafé.txt_bmoc|caf*.txt_bmoc|caf?.txt_bmoc\n한국어.kr_bmoc|*.kr_bmoc|???.kr_bmoc'; fi
  {
    echo '@echo off'
    while IFS='|' read -r name pattern shown; do
      deflate x >"$dir/cmd/$name"
      echo "Z:${exe//\//\\} --test $(at "cmd/$pattern") >$(at cmd/out.txt)"
      echo 'set line='
      echo "set /p line=<$(at cmd/out.txt)"
      echo "if \"%line%\"==\"$(at "cmd/$shown"): OK\" (echo same>>$(at cmd/result.txt)) else (echo differ>>$(at cmd/result.txt))"
    done <<<"$rows"
  } | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >"$dir/cmd/read.bat"
  script -qec "$(printf '%q ' "${cli[@]:0:${#cli[@]}-1}" cmd /c "$(at cmd/read.bat)")" /dev/null </dev/null >/dev/null
  check "a batch file reads each name as penu-cli.exe wrote it" "$(sed 's/.*/same/' <<<"$rows")" \
    "$(tr -d '\r' <"$dir/cmd/result.txt" 2>&1)"
fi

# As a user whose processes are limited (prlimit --nproc): where a thread
# cannot start, that work is done on the thread at hand, and every file is
# restored; with a few threads too. A large file is written beside its
# inflate where it can be.
if [ "$windows" = 1 ]; then
  : # Wine starts every thread asked for: the window's tests refuse them instead
elif [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null || ! command -v prlimit >/dev/null; then
  echo "skipped: a limit on threads (it takes root, setpriv and prlimit to run as another user)"
elif [ "${#cli[@]}" -gt 1 ]; then
  echo "skipped: a limit on threads under an emulator, which needs threads of its own"
else
  limited=$(mktemp -d)
  chmod 755 "$limited"
  mkdir -m 777 "$limited/p"
  small=(--words 160 --level 1 --count 300) large=(--random 12M --level 1)
  "$make_patch" "${small[@]}" "$limited/p/f%03d.dat_bmoc"
  "$make_patch" "${large[@]}" "$limited/p/large.dat_bmoc"
  for n in 1 2 3 4 8; do
    find "$limited/p" -type f ! -name '*_bmoc' -delete
    # Under AddressSanitizer the leak check at exit takes a thread of its own.
    raw=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout 120 \
      setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc="$n" \
      "${cli[@]}" "$limited"/p/*_bmoc 2>&1 </dev/null)
    code=$?
    whole=$(($("$make_patch" --verify "${small[@]}" "$limited/p/f%03d.dat") +
      $("$make_patch" --verify "${large[@]}" "$limited/p/large.dat")))
    check "with at most $n threads every file is restored" "0 301/301 301" "$code ${raw##*$'\n'} $whole"
  done
  rm -rf "$limited"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
