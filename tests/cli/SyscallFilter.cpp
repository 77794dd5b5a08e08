// syscall-filter [--refuse-unnamed] [--refuse-noreplace] [--refuse-link] [--kill-at NAME]... COMMAND...
// Runs COMMAND under a seccomp filter: with --refuse-unnamed every open with
// O_TMPFILE fails with EOPNOTSUPP, as on a filesystem without unnamed files;
// with --refuse-noreplace every renameat2 fails with EINVAL, as on one whose
// rename cannot refuse to replace; with --refuse-link every link and linkat
// fails with EPERM, as on a filesystem without links (exFAT, FAT);
// with --kill-at the process is killed when it enters that system call
// (fsync, linkat or rename; opendir: an openat of a folder), to end it at an
// exact moment of its work.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

int Usage() {
  std::fputs(
      "usage: syscall-filter [--refuse-unnamed] [--refuse-noreplace] [--refuse-link] "
      "[--kill-at fsync|linkat|rename|opendir]... "
      "COMMAND...\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool refuseUnnamed = false;
  bool refuseNoReplace = false;
  bool refuseLink = false;
  std::vector<unsigned> killAt;
  bool killAtOpenDirectory = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string arg = argv[i];
    if (arg == "--refuse-unnamed") {
      refuseUnnamed = true;
    } else if (arg == "--refuse-noreplace") {
      refuseNoReplace = true;
    } else if (arg == "--refuse-link") {
      refuseLink = true;
    } else if (arg == "--kill-at" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "fsync") killAt.push_back(__NR_fsync);
      else if (name == "linkat") killAt.push_back(__NR_linkat);
      else if (name == "rename") killAt.push_back(__NR_rename);
      else if (name == "opendir") killAtOpenDirectory = true;
      else return Usage();
    } else {
      return Usage();
    }
  }
  if (i == argc) return Usage();

  // The five outcomes sit at the end; jumps are counted from the next instruction.
  std::vector<sock_filter> f;
  const auto load = [&](unsigned offset) { f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
  // (instruction, outcome): 0 allow, 1 kill, 2 refuse, 3 invalid, 4 not permitted
  std::vector<std::pair<size_t, int>> jumps;
  const auto jumpIf = [&](unsigned short op, unsigned value, int outcome, bool onTrue) {
    jumps.push_back({f.size(), onTrue ? outcome : -1 - outcome});
    f.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, value, 0, 0));
  };
  load(offsetof(seccomp_data, arch));
  jumpIf(BPF_JEQ, AUDIT_ARCH_X86_64, 0, false);
  load(offsetof(seccomp_data, nr));
  for (unsigned nr : killAt) jumpIf(BPF_JEQ, nr, 1, true);
  if (refuseNoReplace) jumpIf(BPF_JEQ, __NR_renameat2, 3, true);
  if (refuseLink) {
    jumpIf(BPF_JEQ, __NR_link, 4, true);
    jumpIf(BPF_JEQ, __NR_linkat, 4, true);
  }
  // glibc's O_TMPFILE carries O_DIRECTORY too; only the other bit tells it apart.
  const unsigned unnamed = O_TMPFILE & ~O_DIRECTORY;
  if (killAtOpenDirectory) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3));
    load(offsetof(seccomp_data, args) + 8 * 2);  // the low half of the flags
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamed, 1, 0));
    jumpIf(BPF_JSET, O_DIRECTORY, 1, true);
    load(offsetof(seccomp_data, nr));
  }
  if (refuseUnnamed) {
    const struct { unsigned nr, flags; } opens[] = {{__NR_openat, 2}, {__NR_open, 1}};
    for (const auto& o : opens) {
      f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, o.nr, 0, 2));
      load(offsetof(seccomp_data, args) + 8 * o.flags);  // the low half of the flags
      jumpIf(BPF_JSET, unnamed, 2, true);
      load(offsetof(seccomp_data, nr));
    }
  }
  const size_t outcomes = f.size();
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  for (const auto& [at, outcome] : jumps) {
    const bool onTrue = outcome >= 0;
    const unsigned char distance = static_cast<unsigned char>(outcomes + (onTrue ? outcome : -1 - outcome) - at - 1);
    (onTrue ? f[at].jt : f[at].jf) = distance;
  }

  sock_fprog program = {static_cast<unsigned short>(f.size()), f.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "syscall-filter: cannot install the filter: %s\n", std::strerror(errno));
    return 77;
  }
  execvp(argv[i], argv + i);
  std::fprintf(stderr, "syscall-filter: %s: %s\n", argv[i], std::strerror(errno));
  return 127;
}
