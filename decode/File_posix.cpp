#include "decode/File.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Texts.h"

Entry Probe(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Entry::None;
  return S_ISDIR(st.st_mode) ? Entry::Directory : Entry::File;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

InputFile::InputFile(const std::string& path) : path_(path) {
  handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), handle_(-1) {
  if (Probe(path_) == Entry::Directory) ThrowAbout(texts::kCannotCreate, path_);
  const std::string directory = DirectoryOf(path_);
  // An unnamed file vanishes with the process however it ends; it is named
  // only at the commit, through /proc. Mode 0666 lets the kernel apply the
  // umask (or the directory's default ACL), as for any new file.
  handle_ = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  deleteOnClose_ = handle_ >= 0 && access(("/proc/self/fd/" + std::to_string(handle_)).c_str(), F_OK) == 0;
  if (deleteOnClose_) return;
  CloseTemp();
  // The filesystem refuses unnamed files (or /proc is missing): a named one,
  // removed on every path but a killed process.
  for (int attempt = 0; attempt < kTries && handle_ < 0; ++attempt) {
    const std::string name = TempName(directory);
    handle_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  // A new file keeps the bits it was created with; a replaced one's stay.
  struct stat old;
  if (stat(path_.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0) {
    ThrowAbout(texts::kCannotCreate, path_);
  }
  if (fsync(fd) != 0) ThrowAbout(texts::kWriteError, path_);
  if (deleteOnClose_) {
    // Named only for the instant before the rename below.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kTries && tempPath_.empty(); ++attempt) {
      const std::string name = TempName(DirectoryOf(path_));
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempPath_ = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (tempPath_.empty()) ThrowAbout(texts::kCannotCreate, path_);
    deleteOnClose_ = false;
  }
  handle_ = -1;
  if (close(fd) != 0) ThrowAbout(texts::kWriteError, path_);
  if (rename(tempPath_.c_str(), path_.c_str()) != 0) ThrowAbout(texts::kCannotCreate, path_);
  committed_ = true;
}

void OutputFile::CloseTemp() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}
