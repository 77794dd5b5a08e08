#!/usr/bin/env bash
# One restore whose output passes 4 GiB, where a 32-bit size or offset would
# wrap: the output has the size and the bytes it was made of, and the process
# keeps to a bounded memory however large the file.
# Usage: large_test.sh COMMAND... (penu-cli, or a runner and penu-cli).
# Exits 77, which ctest counts as skipped, without the room for it.
set -u
cli=("$@")
size=$(((4 << 30) + (1 << 20)))
limit_kib=$((64 << 10))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/lib.sh"

# The output, the patch (a sixth of it) and some room to spare.
need_mib=$(((size >> 20) * 5 / 4 + 512))
free_mib=$(df -Pm "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_mib" -lt "$need_mib" ]; then
  echo "skipped: needs $need_mib MiB free in $dir, has $free_mib MiB"
  exit 77
fi

start=$(date +%s.%N)
big=(--words "$size" --level 1)
"$make_patch" "${big[@]}" "$dir/big.dat_bmoc"
made=$(date +%s.%N)
/usr/bin/time -f %M -o "$dir/rss" "${cli[@]}" --yes "$dir/big.dat_bmoc" 2>"$dir/err" </dev/null
code=$?
done=$(date +%s.%N)
check "restores the patch and counts it" "0 1/1" "$code $(tail -n 1 "$dir/err")"
check "the output has the size it was made of" "$size" "$(stat -c %s "$dir/big.dat" 2>&1)"
check "the output has the bytes it was made of" 1 "$("$make_patch" --verify "${big[@]}" "$dir/big.dat")"
rss=$(tail -n 1 "$dir/rss")
check "peak resident memory within $limit_kib KiB" "yes" "$([ "$rss" -le "$limit_kib" ] && echo yes || echo "$rss KiB")"
awk -v a="$start" -v b="$made" -v c="$done" -v n="$size" -v m="$(stat -c %s "$dir/big.dat_bmoc")" -v r="$rss" \
  'BEGIN { printf "patch of %.0f bytes made in %.1f s; %.0f bytes restored in %.1f s (%.0f MiB/s), peak resident %d KiB\n",
           m, b - a, n, c - b, n / 1048576 / (c - b), r }'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
