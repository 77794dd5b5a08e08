# Sourced by the shell tests: check NAME EXPECTED ACTUAL counts a pass or
# prints what differs (the caller prints "$passed passed, $failed failed").
passed=0 failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

# deflate TEXT: TEXT as one raw deflate stream, on standard output.
deflate() { python3 -c 'import sys, zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); sys.stdout.buffer.write(c.compress(sys.argv[1].encode()) + c.flush())' "$1"; }
