#!/usr/bin/env bash
# penu-cli as a script sees it: exit codes, the counter lines, the answers.
# Usage: cli_test.sh PENU_CLI
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0 failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

deflate() { python3 -c 'import sys, zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); sys.stdout.buffer.write(c.compress(sys.argv[1].encode()) + c.flush())' "$1"; }

deflate one >"$dir/a.txt_bmoc"
deflate two >"$dir/b.txt_bmoc"

out=$("$cli" "$dir/a.txt_bmoc" "$dir/b.txt_bmoc" 2>&1 </dev/null); code=$?
check "decodes a batch" "0 one two" "$code $(cat "$dir/a.txt") $(cat "$dir/b.txt")"
check "prints each counter text on a line" $'0/2\n1/2\n2/2' "$out"

echo old >"$dir/a.txt"
"$cli" "$dir/a.txt_bmoc" </dev/null 2>/dev/null; code=$?
check "without a terminal the answer is no" "0 old" "$code $(cat "$dir/a.txt")"
"$cli" --no "$dir/a.txt_bmoc" 2>/dev/null; code=$?
check "--no keeps the file" "0 old" "$code $(cat "$dir/a.txt")"
"$cli" --yes "$dir/a.txt_bmoc" 2>/dev/null; code=$?
check "--yes replaces it" "0 one" "$code $(cat "$dir/a.txt")"

printf '\x07bad' >"$dir/c.txt_bmoc"
out=$("$cli" --yes "$dir/a.txt_bmoc" "$dir/c.txt_bmoc" "$dir/b.txt_bmoc" 2>&1); code=$?
check "an error ends the batch with the error box text" $'1 0/3\n1/3\ndata error.' "$code $out"
out=$("$cli" "$dir/none_bmoc" 2>&1); code=$?
check "names the file it cannot open" "1 0/1
ファイル $dir/none_bmoc は開けません." "$code $out"

"$cli" >/dev/null 2>&1; check "no files is a usage error" 2 $?
"$cli" --bogus x >/dev/null 2>&1; check "an unknown option is a usage error" 2 $?
"$cli" --yes --no x >/dev/null 2>&1; check "--yes with --no is a usage error" 2 $?
out=$("$cli" --help); code=$?
check "--help prints the usage" "0 usage" "$code $(echo "$out" | head -1 | cut -d: -f1)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
