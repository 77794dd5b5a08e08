/*
 * POSIX descriptors for the bench: plain open, read and write calls, and a flush that syncs the
 * file, then the directory that names it.
 */
#include "bench/Bare.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

int OpenInput(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
int CreateOutput(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }
long ReadSome(int fd, void* buffer, size_t size) { return static_cast<long>(read(fd, buffer, size)); }

bool WriteAll(int fd, const void* data, size_t size) {
  return write(fd, data, size) == static_cast<ssize_t>(size);
}

bool Flush(int fd, const char* path) {
  if (fsync(fd) != 0) return false;
  const std::string name = path;
  const size_t slash = name.rfind('/');
  // For "out/a.dat" the directory is "out/"; for a bare "a.dat" it is ".", the working directory.
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = fsync(dir) == 0;
  return close(dir) == 0 && ok;
}

bool CloseFile(int fd) { return close(fd) == 0; }
