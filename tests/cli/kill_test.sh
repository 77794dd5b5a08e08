#!/usr/bin/env bash
# A restore that ends from outside leaves nothing behind: penu-cli killed with
# SIGKILL before, while and after it writes a large file leaves the folder with
# the patch and either the old output or the complete new one, byte for byte;
# so does one killed at each step of the commit, for a new output too, whose
# name comes in one step; but in the instant between naming a replacement and
# its rename, which leaves the whole new output beside the old. Then the order of the commit's steps, a folder whose
# flush fails, and the same restore where unnamed temporary files are
# refused.
# Usage: kill_test.sh PENU_CLI SYSCALL_FILTER
set -u
cli=$1
filter=$2
dir=$(mktemp -d)
trap 'kill -9 "${pid:-}" 2>/dev/null; rm -rf "$dir"' EXIT
source "$(dirname "$0")/lib.sh"

# 400 MiB of output from a small patch, made fast: one MiB deflated once
# with a full flush (its bytes then do not depend on what came before),
# repeated, and ended by an empty final block; and the output's sha256.
big=(--words 1M --level 1 --segments 400)
"$make_patch" "${big[@]}" "$dir/big.dat_bmoc"
new_sum=$("$make_patch" --plain "${big[@]}" - | sha256sum | cut -d' ' -f1)

old=$'old content\n'

# What the folder holds: its names, and what the output is.
state() {
  local what
  case "$(sha256sum 2>/dev/null <"$dir/big.dat" | cut -d' ' -f1)" in
    "$new_sum") what=new ;;
    "$(printf '%s' "$old" | sha256sum | cut -d' ' -f1)") what=old ;;
    *) what=other ;;
  esac
  [ -e "$dir/big.dat" ] || what=none
  echo "$(cd "$dir" && ls -A | tr '\n' ' ')$what"
}

# The descriptor of penu-cli's output while it writes: the file it has open in
# the folder that is not the patch.
output_fd() {
  local fd target
  for fd in /proc/"$pid"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    [[ $target == "$dir"/* && $target != "$dir/big.dat_bmoc" ]] && { echo "$fd"; return; }
  done
}

size_of() { stat -L -c %s "$1" 2>/dev/null || echo 0; }

# wait_for CONDITION: polls it while penu-cli runs, for at most a minute.
wait_for() {
  local i
  for i in $(seq 6000); do
    eval "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# start [FILTER OPTIONS...]: penu-cli --yes on the large patch, in the
# background, replacing the old output (a new one where $new_output is set).
start() {
  if [ -n "${new_output:-}" ]; then rm -f "$dir/big.dat"; else printf '%s' "$old" >"$dir/big.dat"; fi
  "$filter" "$@" "$cli" --yes "$dir/big.dat_bmoc" 2>/dev/null &
  pid=$!
}

# Waits for penu-cli to end (the filter kills it at its step); sets how it
# ended: killed (by SIGKILL or by the filter's SIGSYS), or its exit code.
finish() {
  { wait "$pid"; } 2>/dev/null
  local code=$?
  case $code in 137 | 159) how=killed ;; *) how="exit $code" ;; esac
}

# Ends penu-cli with SIGKILL, and sets how it ended.
end() {
  kill -9 "$pid" 2>/dev/null
  finish
}

listing="big.dat big.dat_bmoc "

start
end
check "killed before it starts: nothing changed" "killed ${listing}old" "$how $(state)"

start
fd=""
wait_for '[ -z "$fd" ] && fd=$(output_fd); [ -n "$fd" ] && [ "$(size_of "$fd")" -ge $((32 << 20)) ]' && caught=yes || caught=no
check "while it writes, the folder shows no temporary file" "yes ${listing}old" "$caught $(state)"
end
check "killed while it writes: nothing changed" "killed ${listing}old" "$how $(state)"

for step in fsync linkat; do
  start --kill-at "$step"
  finish
  check "killed at the $step of the commit: nothing changed" "killed ${listing}old" "$how $(state)"
done
# Between naming the replacement and the rename over the old file: the old
# file as it was, and beside it the .penu-XXXXXX holding the whole new output.
start --kill-at rename
finish
temp=$(cd "$dir" && ls -A | grep -x '\.penu-[A-Za-z0-9]\{6\}')
holds=none
if [ -n "$temp" ]; then
  [ "$(sha256sum <"$dir/$temp" | cut -d' ' -f1)" = "$new_sum" ] && holds=new || holds=other
  rm -f "$dir/$temp"
fi
check "killed at the rename of the commit: the old output, and the whole new one beside it" \
  "killed .penu-XXXXXX new ${listing}old" "$how ${temp:+.penu-XXXXXX} $holds $(state)"
# Right after the name is in place, as the folder is opened to be flushed.
start --kill-at opendir
finish
check "killed at the folder's flush: the whole new output" "killed ${listing}new" "$how $(state)"

new_output=yes
start --kill-at linkat
finish
check "a new output, killed as it is named: nothing" "killed big.dat_bmoc none" "$how $(state)"
start --kill-at rename --kill-at opendir
finish
check "a new output, killed right after it is named: the whole output alone" "killed ${listing}new" "$how $(state)"
new_output=""

start
old_inode=$(stat -c %i "$dir/big.dat")
wait_for '[ "$(stat -c %i "$dir/big.dat" 2>/dev/null)" != "$old_inode" ]'
end
check "killed after the commit: the whole new output" "${listing}new" "$(state)"

# The steps of the commit as the system sees them: the content flushed, then
# named (a replacement through a name of its own), then the folder flushed.
if ! command -v strace >/dev/null; then
  echo "SKIP the order of the commit: no strace"
else
  # LeakSanitizer cannot run under ptrace: a sanitized build leaves it out here.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  rm -f "$dir"/big.dat*
  deflate $'new\n' >"$dir/o.txt_bmoc"
  for what in new replaced; do
    strace -f -qq -e trace=openat,fsync,linkat,rename,renameat,renameat2 -o "$dir/trace" \
      "$cli" --yes "$dir/o.txt_bmoc" 2>/dev/null
    steps=$(python3 - "$dir/trace" <<'EOF'
import re, sys
kinds, steps = {}, []
for line in open(sys.argv[1]):
    if m := re.search(r'openat\(.*?, (\S+?)(?:, 0\d+)?\) = (\d+)$', line):
        kinds[m[2]] = "file" if "O_TMPFILE" in m[1] else "folder" if "O_DIRECTORY" in m[1] else "other"
    elif m := re.search(r'fsync\((\d+)\) += 0', line):
        steps.append("flush-" + kinds.get(m[1], "other"))
    elif m := re.search(r'linkat\(.*, "([^"]*)", AT_SYMLINK_FOLLOW\) += 0', line):
        steps.append("link-temp" if "/.penu-" in m[1] else "link")
    elif re.search(r'rename\w*\(.*\) += 0', line):
        steps.append("rename")
print(" ".join(steps))
EOF
)
    case $what in
      new) expected="flush-file link flush-folder" ;;
      replaced) expected="flush-file link-temp rename flush-folder" ;;
    esac
    check "the order of the commit, $what output" "$expected" "$steps"
  done
  # A list of files, committed as a group: every name comes after a flush
  # covering its data (its own fsync, on another thread maybe, or one syncfs
  # of the filesystem for the group), and a flush of the folder after the
  # last name. Two outputs are new, one replaces a file. On this disk, and on
  # a memory filesystem, where the group's files are flushed each on its own.
  group_order() {  # group_order FOLDER: prints the steps, then how data were flushed
    local d=$1
    for f in g1 g2 g3; do deflate "$f"$'\n' >"$d/$f.txt_bmoc"; done
    echo old >"$d/g2.txt"
    strace -f -qq -e trace=openat,close,fsync,syncfs,linkat,rename,renameat,renameat2 -o "$d/trace" \
      "$cli" --yes "$d"/g1.txt_bmoc "$d"/g2.txt_bmoc "$d"/g3.txt_bmoc 2>/dev/null
    python3 - "$d/trace" <<'EOF'
import re, sys
kinds, flushed, out = {}, {}, []
named = folder_after = False
shared = 0
# A call that another thread's call interrupts in the trace is joined again.
lines, partial = [], {}
for raw in open(sys.argv[1]):
    pid, text = raw.rstrip("\n").split(" ", 1)
    text = text.lstrip()
    if text.endswith("<unfinished ...>"):
        partial[pid] = text[: -len("<unfinished ...>")].rstrip()
        continue
    if m := re.match(r"<\.\.\. \w+ resumed>(.*)", text):
        text = partial.pop(pid, "") + m[1]
    lines.append(text)
for line in lines:
    if m := re.search(r'^openat\(.*?, (\S+?)(?:, 0\d+)?\) += (\d+)$', line):
        kinds[m[2]] = "file" if "O_TMPFILE" in m[1] else "folder" if "O_DIRECTORY" in m[1] else "other"
        flushed[m[2]] = False
    elif m := re.search(r'^close\((\d+)\) += 0', line):
        kinds.pop(m[1], None)
    elif m := re.search(r'^fsync\((\d+)\) += 0', line):
        flushed[m[1]] = kinds.get(m[1]) == "file"
        if kinds.get(m[1]) == "folder" and named: folder_after = True
    elif re.search(r'^syncfs\(\d+\) += 0', line):
        # Every file open on the filesystem: the group's are all in one folder.
        shared += 1
        for fd, kind in kinds.items():
            if kind == "file": flushed[fd] = True
    elif m := re.search(r'^linkat\(AT_FDCWD, "/proc/self/fd/(\d+)", AT_FDCWD, "([^"]*)", AT_SYMLINK_FOLLOW\) += 0', line):
        temp = "/.penu-" in m[2]
        out.append(("link-temp" if temp else "link") + ("" if flushed.get(m[1]) else "-unflushed"))
        if not temp: named, folder_after = True, False
    elif re.search(r'^rename\w*\(.*\) += 0', line):
        out.append("rename")
        named, folder_after = True, False
print(" ".join(out), "flush-folder" if folder_after else "no-folder-flush-after-the-last-name",
      "shared" if shared == 1 else "each" if shared == 0 else f"{shared}-shared")
EOF
    rm -f "$d"/g?.txt "$d/trace"
  }
  # Where the group shares one flush: a filesystem whose sync flushes the
  # disk, on Linux 5.17 or later, where syncfs reports a failed write-back
  # and a failed commit of the filesystem.
  rm -f "$dir"/o.txt
  how=each
  IFS=. read -r major minor _ <<<"$(uname -r)"
  case $(stat -f -c %t "$dir") in
    ef53 | 58465342 | 9123683e | f2f52010)
      if [ "$major" -gt 5 ] || { [ "$major" -eq 5 ] && [ "${minor%%[!0-9]*}" -ge 17 ]; }; then how=shared; fi ;;
  esac
  check "the order of a group's commit" "link link-temp rename link flush-folder $how" "$(group_order "$dir")"
  if memory=$(mktemp -d -p /dev/shm 2>/dev/null) && [ "$(stat -f -c %T "$memory")" = tmpfs ]; then
    check "the order of a group's commit, each file flushed on its own" \
      "link link-temp rename link flush-folder each" "$(group_order "$memory")"
  else
    echo "SKIP a group's commit on a memory filesystem: no tmpfs at /dev/shm"
  fi
  [ -n "${memory:-}" ] && rm -rf "$memory"
  # Every name in the folder but the single file's patch and the trace.
  group_listing() { (cd "$dir" && ls -A | grep -vx -e o.txt_bmoc -e trace | tr '\n' ' '); }
  # Killed while the group is named: the names given hold the whole new
  # content, the others the old or nothing, and no temporary file is left
  # (the new ones have none with a name).
  echo old >"$dir/g2.txt"
  rm -f "$dir/g1.txt" "$dir/g3.txt"
  strace -f -qq -o /dev/null -e trace=linkat -e inject=linkat:error=EIO:signal=SIGKILL:when=2 \
    "$cli" --yes "$dir"/g1.txt_bmoc "$dir"/g3.txt_bmoc "$dir"/g2.txt_bmoc 2>/dev/null
  check "killed between two names of a group: the first new, the rest as they were" \
    "g1 g2:old g1.txt g1.txt_bmoc g2.txt g2.txt_bmoc g3.txt_bmoc " \
    "$(cat "$dir"/g1.txt) g2:$(cat "$dir"/g2.txt) $(group_listing)"
  for f in g1 g2 g3; do echo old >"$dir/$f.txt"; done
  strace -f -qq -o /dev/null -e trace=fsync,syncfs -e inject=fsync,syncfs:error=EIO:signal=SIGKILL:when=1 \
    "$cli" --yes "$dir"/g1.txt_bmoc "$dir"/g2.txt_bmoc "$dir"/g3.txt_bmoc 2>/dev/null
  check "killed as a group's data are flushed: every output as it was" \
    "old old old g1.txt g1.txt_bmoc g2.txt g2.txt_bmoc g3.txt g3.txt_bmoc " \
    "$(cat "$dir"/g1.txt "$dir"/g2.txt "$dir"/g3.txt | tr '\n' ' ')$(group_listing)"
  rm -f "$dir"/g?.txt*

  # The folder's flush (the second) fails: the new file is in place, but its
  # name may not be on the disk, so the restore is not done: the write error,
  # and nothing counted.
  echo old >"$dir/o.txt"
  said=$(strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 "$cli" --yes "$dir/o.txt_bmoc" \
    2>&1 >/dev/null)
  check "a folder whose flush fails is the write error, counting nothing" \
    "1 0/1|$dir/o.txt_bmoc: ストリームへの書き込みエラー. (Input/output error) new" \
    "$? $(printf '%s' "$said" | tr '\n' '|') $(cat "$dir/o.txt")"
  # So for a group whose data one syncfs flushed: none of it counts.
  for f in g1 g2; do deflate "$f" >"$dir/$f.txt_bmoc"; done
  said=$(strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO "$cli" --yes "$dir"/g1.txt_bmoc \
    "$dir"/g2.txt_bmoc 2>&1 >/dev/null)
  check "a group whose folder's flush fails counts none of its files" "1 0/2|$dir/g1.txt_bmoc: ストリームへの書き込みエラー. (Input/output error)" \
    "$? $(printf '%s' "$said" | tr '\n' '|')"
  rm -f "$dir"/g?.txt*
  rm -f "$dir"/o.txt* "$dir/trace"
fi

# Where unnamed files are refused, a named temporary file stands in.
probe=$("$filter" --refuse-unnamed python3 -c 'import os, sys
try:
    os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY, 0o666)
    print("allowed")
except OSError as e:
    print(e.strerror)' "$dir")
if [ "$probe" != "Operation not supported" ]; then
  echo "SKIP the named temporary file: unnamed files cannot be refused here ($probe)"
else
  rm -f "$dir"/big.dat*
  deflate $'new\n' >"$dir/n.txt_bmoc"
  printf '\x07bad' >"$dir/bad.txt_bmoc"
  (umask 027 && "$filter" --refuse-unnamed "$cli" --yes "$dir/n.txt_bmoc" 2>/dev/null)
  check "named: a new output" "0 new 640" "$? $(cat "$dir/n.txt") $(stat -c %a "$dir/n.txt")"
  echo old >"$dir/n.txt"
  chmod 751 "$dir/n.txt"
  "$filter" --refuse-unnamed "$cli" --yes "$dir/n.txt_bmoc" 2>/dev/null
  check "named: a replaced output keeps its bits" "0 new 751" "$? $(cat "$dir/n.txt") $(stat -c %a "$dir/n.txt")"
  echo old >"$dir/bad.txt"
  "$filter" --refuse-unnamed "$cli" --yes "$dir/bad.txt_bmoc" 2>/dev/null
  check "named: a failure changes nothing" "1 old" "$? $(cat "$dir/bad.txt")"
  # Also where the rename cannot refuse to replace, and a link stands in;
  # and where neither can, and the name is looked at just before the rename.
  for refusing in "" --refuse-noreplace "--refuse-noreplace --refuse-link"; do
    appearing "$dir/late_bmoc" "$dir/late"
    "$filter" --refuse-unnamed $refusing "$cli" --no "$dir/late_bmoc" 2>/dev/null
    code=$?
    wait
    check "named${refusing:+ $refusing}: a file that appears meanwhile stays" "1 theirs" \
      "$code $(echo theirs | cmp -s - "$dir/late" && echo theirs || echo other)"
    rm -f "$dir"/late*
  done
  for refusing in --refuse-noreplace "--refuse-noreplace --refuse-link"; do
    rm -f "$dir/n.txt"
    "$filter" --refuse-unnamed $refusing "$cli" --yes "$dir/n.txt_bmoc" 2>/dev/null
    check "named $refusing: a new output" "0 new" "$? $(cat "$dir/n.txt")"
  done
  check "named: no temporary file is left" "bad.txt bad.txt_bmoc n.txt n.txt_bmoc " "$(cd "$dir" && ls -A | tr '\n' ' ')"
  sweep_checks named "$dir/sweep" "$filter" --refuse-unnamed
  rm -rf "$dir/sweep"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
