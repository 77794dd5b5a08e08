#pragma once

#include <string>
#include <vector>

#include "tests/support/Deflate.h"
#include "tests/support/Sample.h"

extern const char kSeparator;

// A fresh directory of the test's own, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + kSeparator + name; }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // "<missing>" when it cannot be read
// Writes `name`_bmoc in `dir`, holding `content` deflated; returns its path.
std::string Patch(const TempDir& dir, const std::string& name, const std::string& content);
void MakeDirectory(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);
// How many temporary files of this process's outputs are in the directory
// `dir`, named or not (an unnamed one is counted by its descriptor).
size_t TemporariesIn(const std::string& dir);

// A filesystem of `kib` KiB mounted at `path` (an empty directory) while the
// object lives; files go in path(). available() is false, with the reason in
// why(), where that cannot be done (not root, no mount). A Windows program
// cannot mount: there path() is an empty small filesystem that the test
// script mounted and named in PENU_SMALL_FS (its size in PENU_SMALL_FS_KIB),
// emptied again afterwards.
class SmallFilesystem {
 public:
  SmallFilesystem(const std::string& path, int kib);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool available() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

  // Mounts it again read-only, keeping what was written; where that cannot be
  // done available() turns false.
  void MakeReadOnly();
  // Bytes that files can still take, in whole pages.
  long long FreeBytes() const;

 private:
  std::string path_;
  std::string options_;
  std::string why_;
};
