#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Error.h"
#include "file/FileId.h"
#include "file/SharedFlush.h"

class Writer;

// The little that a restore needs of the file system, one source per platform.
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

// Whether Commit may replace a file it finds at the path: only one that was
// there when the restore began and that the user let go. Otherwise the path
// must still be free at the commit: a file that appeared meanwhile is someone
// else's, and stays.
enum class Replace { Never, Allowed };

// Throws the create error that a restore to `path` meets before it writes
// anything: its folder is missing, a directory has its name, or the file
// there is marked read-only. Creates nothing; an existing file is no error.
// For an output that may replace nothing only the folder is looked at: its
// commit takes no name that is taken.
void CheckCreatable(const std::string& path, Replace replace);

// Throws Error about `path`: `text` (UTF-8) filled in with it where it has a
// %s, and `reason` (in the code page) beside it.
[[noreturn]] void ThrowAbout(const char* text, const std::string& path, std::string reason = {});

// ThrowAbout with the system's words for `error` (an errno, a Win32 error) as
// the reason; NoHandles where the process had no descriptor (handle) left.
[[noreturn]] void ThrowSystem(const char* text, const std::string& path, unsigned long error);

// A file that could not be opened or created for want of descriptors or
// handles: the files that wait to be committed hold some, and their commit
// lets go of them.
class NoHandles : public Error {
 public:
  using Error::Error;
};

// How many more files this process may hold open beside those it holds now,
// less a few for the input and a folder's flush: the outputs that may wait
// for a commit at once. On Linux the limit is raised to its ceiling first,
// once, as long-running tools do. Windows sets no such limit.
size_t OutputsThatMayWait();

// The create error of a new output whose name is taken at its commit, with
// the file that holds it (unknown where it cannot be looked at): a list can
// tell one of its own outputs under another spelling from another program's.
class NameTaken : public Error {
 public:
  NameTaken(const char* text, std::string path, std::string reason, FileId holder)
      : Error(text, std::move(path), std::move(reason)), holder_(holder) {}
  const FileId& Holder() const { return holder_; }

 private:
  FileId holder_;
};

// The folder `folder` (as DirectoryOf gives it; empty for the current one)
// with every link on the way followed, as the system names it; empty where it
// cannot be resolved (it is missing).
std::string ResolvedFolder(const std::string& folder);
// Whether the resolved folder `folder` is `top` or lies beneath it.
bool FolderWithin(const std::string& folder, const std::string& top);

// Flushes the folder `directory` (as DirectoryOf gives it) once new names are
// in it, so that they outlast a power cut. Throws the write error where the
// disk fails it: the names may then be lost. A folder that cannot be read, or
// a filesystem that cannot flush a folder, is no failure. On Windows a
// rename is made durable by its file's FlushName instead.
void FlushFolder(const std::string& directory);

// Whether `path` is a file whose open and reads wait for the disk alone: not
// a FIFO, a device or a pipe, which may wait for a writer or a user.
bool PlainFile(const std::string& path);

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
// changes; if it is never committed the temporary file is removed, and up to
// the commit also when the process is killed, where the system can see to it
// (on Linux where the filesystem takes unnamed files, on Windows where the
// volume takes a mark for deletion). Elsewhere on Linux the temporary file is
// locked while it has its name, and the first that a run names in a folder
// removes those there that no process holds, left by a kill or a power cut.
class OutputFile {
 public:
  OutputFile(const std::string& path, Replace replace);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Written beside the caller once the output is large (file/Writer.h): a
  // failed write is reported by a later Write or by Commit.
  void Write(const void* data, size_t size);
  // Where the next bytes can be made so that Write copies nothing: Writer::Room.
  unsigned char* Room(size_t& size);
  // Waits for every write and lets go of the writer's pieces, for an output
  // that waits long for its commit (Writer::FinishPieces); a failed write
  // throws. Nothing may be written after it.
  void Finish();
  // Waits for every write, then flushes the content to the disk and puts it
  // at `path`: over the file there if Replace::Allowed, else only while the
  // name is free. A replaced file's attributes stay (on POSIX a regular
  // file's owner and bits, never a set-user-ID or set-group-ID bit; a link
  // gives nothing). A file marked read-only is not replaced. Then its name is
  // flushed (the folder on Linux, the file on Windows): a failure there is
  // the write error, though the file is in place.
  void Commit();
  const std::string& Path() const { return path_; }

 private:
  // A group commit takes Commit's steps one by one (file/CommitGroup.h).
  friend class GroupedFile;

  // Commit's steps, so that a group of files can have its flushes made
  // together: FlushData() once the content is complete (it may run on
  // another thread, beside other files' flushes; it looks at what is at the
  // path and gives the attributes the flush must cover); once every file of
  // the group is through it, FinishFlush() and Place() for each in turn
  // (`shared` what the group's flushes share: where FlushData could leave the
  // disk's own cache to one flush a volume, on Windows 8 and later, or the
  // whole flush to one syncfs a filesystem, on Linux); then
  // FlushFolder(DirectoryOf(Path())) once for each folder, and FlushName()
  // for each file.
  void FlushData();
  // Whether FlushData would wait for nothing: on Linux, where one syncfs
  // stands for the file's flush and every byte went out on the caller's
  // thread, it only looks at the path and the file.
  bool QuickFlush();
  void FinishFlush(SharedFlush& shared);
  void Place();
  // Windows: the file's rename is made durable (its volume's log committed,
  // once for the files that share `shared`), and the file let go. Linux: the
  // folder's flush does it, and nothing is left to do.
  void FlushName(SharedFlush& shared);
  // Which file it is once placed. A new output's Place throws NameTaken
  // where the name is taken.
  const FileId& Placed() const { return placed_; }

  // The commit's first step: every byte handed to Write is in the file.
  void FinishWrites();
  // Once the temporary file is open.
  void StartWriter();
  void CloseTemp();

  // What one system alone keeps of the file, and the open temporary file as
  // the writer sees it: File_linux.cpp, File_win.cpp.
  struct Platform;

  std::string path_;
  Replace replace_;
  FileId placed_;
  std::string tempPath_;  // empty while the file has no name (Linux)
  std::intptr_t handle_;  // a descriptor or a HANDLE
  bool committed_ = false;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Writer> writer_;  // done with it before it closes
};
