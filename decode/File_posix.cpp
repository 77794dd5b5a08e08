#include "decode/File.h"

#include <cerrno>
#include <cstdlib>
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

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), handle_(-1) {
  if (Probe(path_) == Entry::Directory) ThrowAbout(texts::kCannotCreate, path_);
  std::string name = DirectoryOf(path_) + ".penu-XXXXXX";
  handle_ = mkostemp(name.data(), O_CLOEXEC);
  if (handle_ < 0) ThrowAbout(texts::kCannotCreate, path_);
  tempPath_ = name;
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
  struct stat old;
  const mode_t mode = stat(path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
  if (fchmod(fd, mode) != 0) ThrowAbout(texts::kCannotCreate, path_);
  if (fsync(fd) != 0) ThrowAbout(texts::kWriteError, path_);
  handle_ = -1;
  if (close(fd) != 0) ThrowAbout(texts::kWriteError, path_);
  if (rename(tempPath_.c_str(), path_.c_str()) != 0) ThrowAbout(texts::kCannotCreate, path_);
  committed_ = true;
}

void OutputFile::CloseTemp() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}
