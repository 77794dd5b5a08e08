#!/usr/bin/env bash
# make-patch as the script tests use it: every kind of content inflates, by
# zlib itself, to the bytes that --plain writes and --verify knows, and
# --verify counts nothing else, since the tests take its count as their check.
# Usage: make_patch_test.sh MAKE_PATCH
set -u
export PENU_MAKE_PATCH=$1
make_patch=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/../cli/lib.sh"

# inflate FILE...: each FILE inflated by zlib into FILE.inflated.
inflate() {
  python3 -c 'import sys, zlib
for name in sys.argv[1:]:
    open(name + ".inflated", "wb").write(zlib.decompress(open(name, "rb").read(), -15))' "$@"
}

# name|options: the words and random bytes pass a chunk (1 MiB) of their own.
cases="empty|
text|--text ぺぬ
text repeated|--text ab --times 5
words|--words 1500000 --level 1
random|--random 1100000
zeros|--zeros 70000 --level 9
segments|--random 16K --times 4 --segments 3"
i=0
while IFS='|' read -r name options; do
  read -ra words <<<"$options"
  "$make_patch" "${words[@]}" "$dir/p$i"
  "$make_patch" --plain "${words[@]}" "$dir/plain$i"
  check "$name: --verify knows the plain content" 1 "$("$make_patch" --verify "${words[@]}" "$dir/plain$i")"
  i=$((i + 1))
done <<<"$cases"
inflate "$dir"/p?
i=0
while IFS='|' read -r name options; do
  check "$name: inflates to the plain content" same "$(cmp -s "$dir/p$i.inflated" "$dir/plain$i" && echo same)"
  i=$((i + 1))
done <<<"$cases"
check "text is as given" "ababab" "$("$make_patch" --plain --text ab --times 3 -)"
check "random bytes do not compress" yes \
  "$([ "$("$make_patch" --random 100000 - | wc -c)" -ge 100000 ] && echo yes || echo no)"
one=$("$make_patch" --words 64K - | wc -c)
check "segments repeat one flushed stream" yes \
  "$([ "$("$make_patch" --words 64K --segments 10 - | wc -c)" -gt $((9 * one)) ] && echo yes || echo no)"

# --verify: a byte changed, one more or one less, another variant, a missing file.
"$make_patch" --plain --words 5000 "$dir/good"
cp "$dir/good" "$dir/changed" && printf 'X' | dd of="$dir/changed" bs=1 seek=4000 conv=notrunc status=none
cp "$dir/good" "$dir/longer" && printf 'X' >>"$dir/longer"
head -c 4999 "$dir/good" >"$dir/shorter"
check "--verify counts the exact content alone" 1 \
  "$("$make_patch" --verify --words 5000 "$dir/good" "$dir/changed" "$dir/longer" "$dir/shorter" "$dir/missing")"
check "--verify: another variant is other content" 0 "$("$make_patch" --verify --words 5000 --variant 2 "$dir/good")"

# A batch: numbered names, each its own content; and a stream in two parts.
"$make_patch" --words 300 --count 12 "$dir/f%03d.dat_bmoc"
check "--count names the files" "f000.dat_bmoc f011.dat_bmoc 12" \
  "$(cd "$dir" && ls f*.dat_bmoc | sed -n '1p;$p' | tr '\n' ' ')$(ls "$dir"/f*.dat_bmoc | wc -l)"
check "each file of a batch is its own" 12 "$(for f in "$dir"/f*.dat_bmoc; do md5sum <"$f"; done | sort -u | wc -l)"
inflate "$dir"/f*.dat_bmoc
for f in "$dir"/f*.dat_bmoc; do mv "$f.inflated" "${f%_bmoc}"; done
check "--verify takes a batch" 12 "$("$make_patch" --verify --words 300 --count 12 "$dir/f%03d.dat")"
check "--skip and --cut part a stream" same \
  "$( ("$make_patch" --random 200K --cut 70000 -; "$make_patch" --random 200K --skip 70000 -) |
     cmp -s - <("$make_patch" --random 200K -) && echo same)"
check "--cut leaves a patch cut short" 70000 "$("$make_patch" --random 200K --cut 70000 - | wc -c)"
"$make_patch" --bogus x 2>/dev/null
check "an unknown option is a usage error" 2 "$?"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
