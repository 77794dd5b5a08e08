# Sourced by the shell tests: check NAME EXPECTED ACTUAL counts a pass or
# prints what differs (the caller prints "$passed passed, $failed failed").
passed=0 failed=0

# script(1) runs its command with $SHELL; the commands are quoted for bash.
export SHELL=/bin/bash

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

# Standard input with the system's reason that penu-cli adds after an open
# or create error left out: the reason is in the system's words and language,
# so the messages are compared in penu's own, and the reasons on their own.
unreasoned() { sed -E 's/(は開けません|を作成できません)\. \([^()]*\)$/\1./'; }

# at PATH: the name penu-cli is given for PATH under $dir, and names it by
# ($windows 1: as Wine shows it to a Windows program).
at() {
  if [ "$windows" = 1 ]; then
    local p=$dir/$1
    printf 'Z:%s' "${p//\//\\}"
  else
    printf '%s' "$dir/$1"
  fi
}

# The patches come from make-patch (tests/support/MakePatch.cpp), which ctest
# names in PENU_MAKE_PATCH.
make_patch=${PENU_MAKE_PATCH:?PENU_MAKE_PATCH names no make-patch program}

# deflate TEXT: TEXT as one raw deflate stream, on standard output.
deflate() { "$make_patch" --text "$1" -; }

# slow FIFO: makes the FIFO and feeds it 3 MiB, deflated, in 20 pieces over
# about 1.6 s, in the background (the caller waits).
slow() {
  mkfifo "$1"
  timeout 30 "$make_patch" --random 3M --pieces 20 --pause 80 "$1" &
}

# appearing FIFO OUTPUT: makes the FIFO and feeds it 2 MiB, deflated, in the
# background (the caller waits); once the reader has taken the first MiB (so
# it has looked at its output path) another program creates OUTPUT.
appearing() {
  mkfifo "$1"
  # A write to a pipe returns once all but a pipe buffer of it is read.
  timeout 30 bash -c 'exec >"$1"
"$2" --random 2M --cut 1M -
(set -C && echo theirs >"$3")
"$2" --random 2M --skip 1M -' - "$1" "$make_patch" "$2" &
}

# temps DIR: the files in DIR named as a restore names its temporary files.
temps() { find "$1" -maxdepth 1 -type f -printf '%f\n' | grep -x '\.penu-[A-Za-z0-9]\{6\}' | sort | tr '\n' ' '; }

# sweep_checks NAME BASE FILTER [FILTER OPTIONS...]: where the temporary
# files have names from the start (penu-cli run under FILTER so: $cli), a kill
# leaves a group's in the folder BASE/m, and a later restore there removes
# every one that no running penu holds: not the one that a restore under way
# writes, which then completes, and no name that is not one of them. The
# restore under way reads a FIFO in BASE/m_bmoc, whose outputs go to BASE/m,
# so that BASE/m needs no FIFOs.
sweep_checks() {
  local name=$1 out=$2/m in=$2/m_bmoc go=$2/go f
  shift 2
  mkdir -p "$out" "$in"
  for f in $(seq -w 1 20); do
    deflate "new$f" >"$out/k$f.txt_bmoc"
    echo old >"$out/k$f.txt"
  done
  # Killed as it places the first replacement: the files of its group (all
  # twenty, or those restored before the group's time ran out) are flushed
  # and wait under their temporary names.
  ("$@" --kill-at rename "$cli" --yes "$out"/k*.txt_bmoc; true) 2>/dev/null
  local left
  left=$(temps "$out")
  check "$name: a kill leaves the group's temporary files" "yes" "$([ -n "$left" ] && echo yes || echo none)"
  mkdir "$out/.penu-Folder"
  echo mine >"$out/.penu-mine"
  echo mine >"$out/x.penu-ABCDEF"
  mkfifo "$in/held.txt_bmoc"
  timeout 60 bash -c 'exec >"$1"
"$2" --text held --cut 2 -
until [ -e "$3" ]; do sleep 0.01; done
"$2" --text held --skip 2 -' - "$in/held.txt_bmoc" "$make_patch" "$go" &
  local feeder=$!
  "$@" "$cli" --yes "$in/held.txt_bmoc" 2>/dev/null &
  local held=$! mine="" i
  for i in $(seq 1000); do
    mine=$(comm -13 <(tr ' ' '\n' <<<"$left" | sort) <(temps "$out" | tr ' ' '\n' | sort) | tr -d '\n')
    [ -n "$mine" ] && break
    sleep 0.01
  done
  deflate later >"$out/later.txt_bmoc"
  "$@" "$cli" --yes "$out/later.txt_bmoc" 2>/dev/null
  check "$name: a later restore removes the temporary files nobody holds" "0 later ${mine:-none} " \
    "$? $(cat "$out/later.txt") $(temps "$out")"
  touch "$go"
  wait "$held"
  local code=$?
  wait "$feeder"
  check "$name: the restore that held its temporary file completes" "0 held" "$code $(cat "$out/held.txt")"
  check "$name: the killed group's outputs are as they were, and other names stay" \
    "old 20 .penu-Folder .penu-mine x.penu-ABCDEF " \
    "$(sort -u "$out"/k*.txt) $(ls "$out"/k*.txt | wc -l) $(cd "$out" && ls -A | grep penu | tr '\n' ' ')"
  rm -rf "$out"/* "$out"/.penu-* "$in" "$go"
}
