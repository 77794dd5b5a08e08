# Sourced by the shell tests: check NAME EXPECTED ACTUAL counts a pass or
# prints what differs; the caller prints "$passed passed, $failed failed".
passed=0 failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}
