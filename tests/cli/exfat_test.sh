#!/usr/bin/env bash
# A restore onto an exFAT stick mounted through FUSE, which has no unnamed
# files, no links and no rename that refuses to replace: new outputs and
# replacements are restored, a name another program takes meanwhile (in any
# case: the stick folds them) stays theirs, and what a kill leaves goes with
# a later restore in the folder. Exits 77 (skipped) where no such mount can
# be made, and says why.
# Usage: exfat_test.sh PENU_CLI SYSCALL_FILTER
set -u
cli=$1
filter=$2
skip() {
  echo "SKIP the exFAT stick: $1"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "mounting an image needs root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$tool" >/dev/null || skip "no $tool (scripts/setup installs exfatprogs and exfat-fuse)"
done

base=$(mktemp -d)
mnt=$base/m
device=""
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  [ -n "$device" ] && losetup -d "$device"
  rm -rf "$base"
}
trap cleanup EXIT
source "$(dirname "$0")/lib.sh"

truncate -s 64M "$base/stick.img"
mkfs.exfat "$base/stick.img" >/dev/null 2>&1 || skip "mkfs.exfat failed"
# Another test may take the free loop device first.
for attempt in 1 2 3 4 5; do
  device=$(losetup -f --show "$base/stick.img" 2>/dev/null) && break
  sleep 0.2
done
[ -n "$device" ] || skip "no free loop device"
mkdir "$mnt"
mount.exfat-fuse "$device" "$mnt" >/dev/null 2>&1 || skip "mount.exfat-fuse failed"
[ "$(stat -f -c %T "$mnt")" = fuseblk ] || skip "the mount is not FUSE's"

# What the stick lacks, so that every check below meets it.
lacks=$(python3 - "$mnt" <<'PY'
import ctypes, os, sys
d = sys.argv[1]
out = []
try:
    os.close(os.open(d, os.O_TMPFILE | os.O_WRONLY, 0o666))
except OSError as e:
    out.append("unnamed:" + str(e.errno == 95))
open(d + "/probe", "w").close()
try:
    os.link(d + "/probe", d + "/probe2")
except OSError as e:
    out.append("link:" + str(e.errno == 1))
libc = ctypes.CDLL(None, use_errno=True)
if libc.renameat2(-100, (d + "/probe").encode(), -100, (d + "/probe3").encode(), 1) != 0:
    out.append("noreplace:" + str(ctypes.get_errno() == 22))
for name in ("probe", "probe2", "probe3"):
    if os.path.exists(d + "/" + name): os.remove(d + "/" + name)
print(" ".join(out))
PY
)
check "the stick has no unnamed files, links or rename that refuses to replace" \
  "unnamed:True link:True noreplace:True" "$lacks"

# New outputs, in a folder and below it, and replacements.
mkdir -p "$mnt/game/sound"
deflate $'one\n' >"$mnt/game/a.dat_bmoc"
deflate $'two\n' >"$mnt/game/sound/b.dat_bmoc"
deflate $'three\n' >"$mnt/game/c.dat_bmoc"
"$cli" --yes -r "$mnt/game" 2>/dev/null
check "new outputs" "0 one two three " "$? $(cat "$mnt/game/a.dat" "$mnt/game/sound/b.dat" "$mnt/game/c.dat" | tr '\n' ' ')"
echo old >"$mnt/game/a.dat"
echo old >"$mnt/game/c.dat"
"$cli" --no "$mnt/game/a.dat_bmoc" 2>/dev/null
check "a replacement declined" "0 old" "$? $(cat "$mnt/game/a.dat")"
"$cli" --yes "$mnt/game/a.dat_bmoc" "$mnt/game/c.dat_bmoc" 2>/dev/null
check "replacements" "0 one three " "$? $(cat "$mnt/game/a.dat" "$mnt/game/c.dat" | tr '\n' ' ')"
check "no temporary file is left" "" "$(temps "$mnt/game")$(temps "$mnt/game/sound")"

# One patch listed twice in either case: the stick takes both names for one
# file, so the second is asked about once the first is in place.
deflate $'umlaut\n' >"$mnt/game/Ä.dat_bmoc"
for answer in --no --yes; do
  rm -f "$mnt/game/Ä.dat"
  said=$("$cli" $answer "$mnt/game/Ä.dat_bmoc" "$mnt/game/ä.dat_bmoc" 2>&1)
  check "one output listed in either case, $answer" "0 2/2 umlaut 2" \
    "$? $(printf '%s' "$said" | grep -x '[0-9]*/2' | tail -n 1) $(cat "$mnt/game/Ä.dat") $(cd "$mnt/game" && ls -A | grep -c -e 'Ä\.dat' -e 'ä\.dat')"
done
rm -f "$mnt/game/Ä.dat" "$mnt/game/Ä.dat_bmoc"

# A name taken by another program while the restore runs, spelt in another
# case: the stick's own rules say it is the output's. The patch is a FIFO in
# a folder beside the stick whose name less the marker is the stick's.
mkdir -p "$base/m_bmoc"
appearing "$base/m_bmoc/late.dat_bmoc" "$mnt/LATE.DAT"
"$cli" --no "$base/m_bmoc/late.dat_bmoc" 2>/dev/null
code=$?
wait
check "a name taken meanwhile stays theirs" "1 theirs LATE.DAT " \
  "$code $(cat "$mnt/LATE.DAT") $(cd "$mnt" && ls -A | grep -iv -e '^game$' | tr '\n' ' ')"
rm -rf "$base/m_bmoc" "$mnt/LATE.DAT"

sweep_checks exFAT "$base" "$filter"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
