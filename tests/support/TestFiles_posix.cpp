/*
 * POSIX side of the test file helpers. TempDir comes from mkdtemp under TMPDIR, listings come from
 * readdir, and temporaries are counted through /proc/self/fd. SmallFilesystem mounts a tmpfs for
 * its lifetime, which needs root.
 */
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const char kSeparator = '/';

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the XXXXXX in place, hence data().
  std::string name = std::string(base && *base ? base : "/tmp") + "/penu-test-XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

size_t TemporariesIn(const std::string& dir) {
  size_t count = 0;
  for (const std::string& name : ListDirectory(dir)) count += name.rfind(".penu-", 0) == 0;
  const std::string inside = dir + "/";
  const std::string unnamed = " (deleted)";
  // A deleted file that is still open here shows as its old path plus " (deleted)". Only direct
  // children of dir count, since no further '/' may follow.
  for (const std::string& fd : ListDirectory("/proc/self/fd")) {
    char target[4096];
    // readlink adds no terminating zero, so only n bytes are taken.
    const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    count += path.rfind(inside, 0) == 0 && path.find('/', inside.size()) == std::string::npos &&
             path.size() > unnamed.size() && path.compare(path.size() - unnamed.size(), unnamed.size(), unnamed) == 0;
  }
  return count;
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) throw std::runtime_error("mkdir " + path);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

SmallFilesystem::SmallFilesystem(const std::string& path, int kib) : path_(path) {
  if (geteuid() != 0) {
    why_ = "mounting a small filesystem needs root";
    return;
  }
  // Kept because the read-only remount must pass the size again.
  options_ = "size=" + std::to_string(kib) + "k";
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
}

void SmallFilesystem::MakeReadOnly() {
  if (!available()) return;
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) != 0) {
    why_ = std::string("cannot mount the tmpfs again read-only: ") + std::strerror(errno);
    // why_ is already set, so available() is false and the destructor will not unmount a second
    // time.
    umount2(path_.c_str(), MNT_DETACH);
  }
}

long long SmallFilesystem::FreeBytes() const {
  struct statvfs st;
  if (statvfs(path_.c_str(), &st) != 0) throw std::runtime_error("statvfs " + path_);
  // Blocks free to unprivileged users times the fragment size.
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

SmallFilesystem::~SmallFilesystem() {
  if (available()) umount2(path_.c_str(), MNT_DETACH);
}
