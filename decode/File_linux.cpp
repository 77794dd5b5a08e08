#include "decode/File.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/Texts.h"

namespace {

// Repeats a system call that a signal ended before it was done: no signal
// handler of ours asks for more than a look at its flag.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int n = getgroups(count, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether `st` is marked read-only for this process. Its permission bits
// decide, as Windows' read-only attribute does for every user, not access():
// that lets root write anything. The bits of the class the process falls in
// (owner, group, others) count; root stands in every class, so a file is
// read-only to it when no class may write it.
bool MarkedReadOnly(const struct stat& st) {
  if (geteuid() == 0) return (st.st_mode & 0222) == 0;
  if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) == 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

Entry Probe(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Entry::Directory : Entry::File;
  // A link that leads nowhere is still a name a Yes would take over.
  return lstat(path.c_str(), &st) == 0 ? Entry::File : Entry::None;
}

std::string FullName(const std::string& path) { return path; }

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

InputFile::InputFile(const std::string& path, OnInterrupt interrupted)
    : path_(path), interrupted_(std::move(interrupted)) {
  // Opening a FIFO waits for its writer.
  for (;;) {
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ >= 0 || errno != EINTR) break;
    if (interrupted_) interrupted_();
  }
  if (handle_ < 0) ThrowAbout(texts::kCannotOpen, path_);
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    ThrowAbout(texts::kCannotOpen, path_);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { Close(); }

size_t InputFile::Read(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowAbout(texts::kCannotOpen, path_);
    // Nothing was read: the input goes on where it was.
    if (interrupted_) interrupted_();
  }
}

void InputFile::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace {

// A name for a temporary file in `directory` that no other run is likely to
// have chosen; a clash is retried by the caller.
std::string TempName(const std::string& directory) {
  static unsigned counter = 0;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                         (static_cast<unsigned long long>(getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;  // every bit of the inputs reaches the letters
  x ^= x >> 33;
  char name[] = ".penu-XXXXXX";
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (char* c = name + 6; *c; ++c, x /= 62) *c = kLetters[x % 62];
  return directory + name;
}

constexpr int kTries = 100;

// Gives the unnamed file open as `fd` the name `name`; 0 or -1 as link() does.
int LinkName(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return Retried([&] { return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); });
}

// Flushes `directory` once the name `path` is in it, so that a restore
// reported done outlasts a power cut. A folder we may write but not read
// cannot be opened for it, and some filesystems cannot flush a folder
// (EINVAL): there the restore stands as it would without the flush.
void FlushFolder(const std::string& directory, const std::string& path) {
  const int folder = Retried(
      [&] { return open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (folder < 0) return;
  const int flushed = Retried([&] { return fsync(folder); });
  const int error = errno;
  close(folder);
  if (flushed != 0 && error != EINVAL) ThrowAbout(texts::kWriteError, path);
}

}  // namespace

void CheckCreatable(const std::string& path) {
  struct stat st;
  const bool blocked = stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || MarkedReadOnly(st));
  const std::string directory = DirectoryOf(path);
  if (blocked || Probe(directory.empty() ? "." : directory) != Entry::Directory) {
    ThrowAbout(texts::kCannotCreate, path);
  }
}

OutputFile::OutputFile(const std::string& path) : path_(path), handle_(-1) {
  // Refused at once rather than after the whole restore; Commit looks again.
  CheckCreatable(path_);
  const std::string directory = DirectoryOf(path_);
  // An unnamed file vanishes with the process however it ends; it is named
  // only at the commit, through /proc. Mode 0666 lets the kernel apply the
  // umask (or the directory's default ACL), as for any new file.
  handle_ = Retried(
      [&] { return open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
  deleteOnClose_ = handle_ >= 0 && access(("/proc/self/fd/" + std::to_string(handle_)).c_str(), F_OK) == 0;
  if (deleteOnClose_) return;
  CloseTemp();
  // The filesystem refuses unnamed files (or /proc is missing): a named one,
  // removed on every path but a killed process.
  for (int attempt = 0; attempt < kTries && handle_ < 0; ++attempt) {
    const std::string name = TempName(directory);
    handle_ = Retried([&] { return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (handle_ >= 0) {
      tempPath_ = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (handle_ < 0) ThrowAbout(texts::kCannotCreate, path_);
}

OutputFile::~OutputFile() {
  CloseTemp();
  if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
}

void OutputFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(static_cast<int>(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowAbout(texts::kWriteError, path_);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void OutputFile::Commit() {
  const int fd = static_cast<int>(handle_);
  // Any entry at the path is replaced, a link that leads nowhere too; what
  // it shows (through a link, the file it leads to) gives the attributes.
  struct stat entry, old;
  const bool replacing = lstat(path_.c_str(), &entry) == 0;
  if (replacing && stat(path_.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode) || MarkedReadOnly(old)) ThrowAbout(texts::kCannotCreate, path_);
    mode_t mode = old.st_mode & 07777;
    // The owner before the bits, as a change of owner clears set-user-ID. A
    // file that cannot stay its owner's (EPERM; EINVAL for an owner unknown
    // to our user namespace) must not run as ours.
    if (Retried([&] { return fchown(fd, old.st_uid, old.st_gid); }) != 0) {
      if (errno != EPERM && errno != EINVAL) ThrowAbout(texts::kCannotCreate, path_);
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (Retried([&] { return fchmod(fd, mode); }) != 0) ThrowAbout(texts::kCannotCreate, path_);
  }
  if (Retried([&] { return fsync(fd); }) != 0) ThrowAbout(texts::kWriteError, path_);
  if (deleteOnClose_ && !replacing) {
    // A new output gets its name in one step; a file that took the name
    // meanwhile is someone else's and stays.
    if (LinkName(fd, path_) != 0) ThrowAbout(texts::kCannotCreate, path_);
    deleteOnClose_ = false;
    CloseTemp();  // since the fsync nothing is left for a close to report
  } else {
    if (deleteOnClose_) {
      // A replacement is named for the instant before the rename below.
      for (int attempt = 0; attempt < kTries && tempPath_.empty(); ++attempt) {
        const std::string name = TempName(DirectoryOf(path_));
        if (LinkName(fd, name) == 0) {
          tempPath_ = name;
        } else if (errno != EEXIST) {
          break;
        }
      }
      if (tempPath_.empty()) ThrowAbout(texts::kCannotCreate, path_);
      deleteOnClose_ = false;
    }
    handle_ = -1;
    if (close(fd) != 0 && errno != EINTR) ThrowAbout(texts::kWriteError, path_);
    if (Retried([&] { return rename(tempPath_.c_str(), path_.c_str()); }) != 0) {
      ThrowAbout(texts::kCannotCreate, path_);
    }
  }
  committed_ = true;
  FlushFolder(DirectoryOf(path_), path_);
}

void OutputFile::CloseTemp() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}
