#include "bench/Bare.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int OpenInput(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
int CreateOutput(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long ReadSome(int fd, void* buffer, size_t size) { return _read(fd, buffer, static_cast<unsigned>(size)); }

bool WriteAll(int fd, const void* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(size)) == static_cast<int>(size);
}

// _commit is FlushFileBuffers. A directory has no flush of its own here: the
// file system logs its entries.
bool Flush(int fd, const char*) { return _commit(fd) == 0; }

bool CloseFile(int fd) { return _close(fd) == 0; }
