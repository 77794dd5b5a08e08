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

# deflate TEXT: TEXT as one raw deflate stream, on standard output.
deflate() { python3 -c 'import sys, zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); sys.stdout.buffer.write(c.compress(sys.argv[1].encode()) + c.flush())' "$1"; }

# slow FIFO: makes the FIFO and feeds it 4 MiB, deflated, in 20 pieces over
# about 1.6 s, in the background (the caller waits).
slow() {
  mkfifo "$1"
  timeout 30 python3 -c 'import sys, time, random, zlib
r = random.Random(3)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
data = c.compress(bytes(r.getrandbits(6) for _ in range(1 << 22))) + c.flush()
with open(sys.argv[1], "wb", buffering=0) as f:
    for i in range(20):
        f.write(data[i * len(data) // 20:(i + 1) * len(data) // 20]); time.sleep(0.08)' "$1" &
}

# appearing FIFO OUTPUT: makes the FIFO and feeds it 2 MiB, deflated, in the
# background (the caller waits); once the reader has taken the first MiB (so
# it has looked at its output path) another program creates OUTPUT.
appearing() {
  mkfifo "$1"
  timeout 30 python3 -c 'import os, sys, zlib
c = zlib.compressobj(6, zlib.DEFLATED, -15)
data = c.compress(os.urandom(2 << 20)) + c.flush()
with open(sys.argv[1], "wb", buffering=0) as f:
    f.write(data[:1 << 20])  # returns once all but a pipe buffer of it is read
    with open(sys.argv[2], "x") as other:
        other.write("theirs\n")
    f.write(data[1 << 20:])' "$1" "$2" &
}
