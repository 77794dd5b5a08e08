#pragma once

// The little the yardstick needs of the system, one source per platform:
// descriptors of the C library, so that the loop is the same on both.
#include <cstddef>

// A descriptor, or -1.
int OpenInput(const char* path);
int CreateOutput(const char* path);  // truncated if it exists
// Bytes read, 0 at the end, negative on failure.
long ReadSome(int fd, void* buffer, size_t size);
bool WriteAll(int fd, const void* data, size_t size);
// Makes the file at `path`, open as `fd`, durable as a restore does: its
// content, then the directory entry that names it.
bool Flush(int fd, const char* path);
bool CloseFile(int fd);
