#pragma once

#include <cstdint>

// Which file the system holds under a name: its volume and its number there.
// Every name the system takes for the same file (another spelling, where its
// names fold case or drop trailing dots) gives the same.
// Where a filesystem numbers its files by name (FUSE gives each spelling a
// number of its own), `index` is 0 and the file's size and last write stand
// for it.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;  // nanoseconds
  bool known = false;

  bool operator==(const FileId& other) const {
    return known && other.known && volume == other.volume && index == other.index && size == other.size &&
           written == other.written;
  }
};
