#pragma once

#include <string>
#include <vector>

#include <zlib.h>

// Raw deflate of `data` by zlib, ended with `flush` (Z_FINISH for a complete
// stream, Z_SYNC_FLUSH or Z_FULL_FLUSH for one that was flushed but never finished).
std::string Deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION, int flush = Z_FINISH,
                    int strategy = Z_DEFAULT_STRATEGY);

// Deterministic bytes: text-like when `text`, otherwise mixed binary.
std::string Sample(size_t size, bool text, unsigned key = 1);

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
void MakeDirectory(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);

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
