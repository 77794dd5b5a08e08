#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The little that decoding needs of the file system, one source per platform.
// Every failure throws Error with the user-facing message naming the path.

enum class Entry { None, File, Directory };

// What is at `path`: nothing, a directory, or anything else. A symbolic link
// is what it leads to, and a file when it leads nowhere.
Entry Probe(const std::string& path);

// `path` as the user can find it: full on Windows, as a drop delivers it, so
// that a temporary file can be put beside it and every message names it in
// full; elsewhere as given, where a relative name works as it is. `path`
// itself where the system cannot say.
std::string FullName(const std::string& path);

// Everything of `path` up to and including its last separator; empty when it
// has none. Separators are never mistaken inside a double-byte character.
std::string DirectoryOf(const std::string& path);

// Throws the create error that a restore to `path` meets before it writes
// anything: its folder is missing, a directory has its name, or the file
// there is marked read-only. Creates nothing; an existing file is no error.
void CheckCreatable(const std::string& path);

// Throws Error with `text` (UTF-8, holding one %s) filled in with `path`.
[[noreturn]] void ThrowAbout(const char* text, const std::string& path);

// Called when a signal ends a wait for the input (for a writer to open a FIFO,
// for data from a pipe) before the wait is over: it may throw to give up, or
// return to wait on. Only POSIX systems have such waits.
using OnInterrupt = std::function<void()>;

// A file open for reading. Other programs may read it meanwhile but not write
// it, and it cannot be opened while one has it open for writing.
class InputFile {
 public:
  explicit InputFile(const std::string& path, OnInterrupt interrupted = {});
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to `size` bytes into `buffer`; 0 only at the end of the file.
  size_t Read(void* buffer, size_t size);
  // Its size in bytes when it was opened; 0 for a pipe or a device.
  std::uint64_t Size() const { return size_; }
  void Close();

 private:
  std::string path_;
  OnInterrupt interrupted_;
  std::intptr_t handle_;  // a descriptor or a HANDLE
  std::uint64_t size_ = 0;
};

// The new content of `path`, held in a temporary file in the same directory
// until Commit() puts it in place in one step. Until then nothing at `path`
// changes; if it is never committed the temporary file is removed, and where
// the system allows (always on Windows, on Linux where the filesystem takes
// unnamed files) also when the process is killed.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, size_t size);
  // Flushes the content to the disk, then replaces `path` with it, keeping the
  // replaced file's attributes (on POSIX its owner too, or else no set-user
  // or set-group bit), and flushes the folder. A file marked read-only is
  // not replaced. Where the old file is gone and the new one cannot take its
  // name, the temporary file holds the only copy: it is kept, and the error
  // names it.
  void Commit();

 private:
  void CloseTemp();

  std::string path_;
  std::string tempPath_;
  std::intptr_t handle_;  // a descriptor or a HANDLE
  bool committed_ = false;
  bool deleteOnClose_ = false;  // the system removes the temporary file when its handle closes
};
