#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the files of one commit share as they are flushed in turn, each after
// its own first step: where that step only wrote a file out, one full flush
// of its volume (Windows) or filesystem (Linux) covers every file written out
// there before it.
struct SharedFlush {
  // How many files the commit places: a file alone is flushed on its own, so
  // that it never waits for what other programs have written.
  size_t files = 1;
  // The volumes (serial numbers, or device numbers) flushed in full so far.
  std::vector<unsigned long> volumes;
  // Those flushed in full again once the files are named, for their names,
  // and the folders whose files were looked at for it.
  std::vector<unsigned long> named;
  std::vector<std::string> namedFolders;
};
