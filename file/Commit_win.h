#pragma once

#include <string>

#include "file/Writer.h"

// Putting a finished temporary file in the place of its output on Windows.
// The temporary file stays open, sharing nothing, until it has its new name:
// it is renamed through its handle, so no step depends on a name that another
// program could open, hold or take meanwhile. It is marked for deletion, so
// that whatever ends the process removes it, except for the rename itself:
// the mark is cleared just before and set again when the rename fails. The
// decisions are here and the system calls behind CommitCalls, so that the
// states Windows seldom shows can be tried.
//
// Other programs (virus scanners, indexers, backup tools) often hold a file
// that just changed for a moment without sharing its deletion; a rename that
// meets such an error is tried again for about three seconds, with a short
// growing pause. A read-only file is said at once by its attributes and is
// not waited for.

// Each call answers 0 or the Win32 error it met. All but Attributes act on
// the open temporary file.
class CommitCalls {
 public:
  virtual ~CommitCalls() = default;
  // What is at `path` now; INVALID_FILE_ATTRIBUTES where nothing is.
  virtual unsigned long Attributes(const std::string& path) = 0;
  virtual unsigned long SetAttributes(unsigned long attributes) = 0;
  // Whether the system removes it when its handle closes.
  virtual unsigned long MarkForDeletion(bool marked) = 0;
  // It takes the name `path`; a file there is replaced only if `replace`.
  virtual unsigned long Rename(const std::string& path, bool replace) = 0;
  virtual void Pause(unsigned milliseconds) = 0;
};

// Puts the temporary file at `path` and answers whether it is there. A file
// at `path` is replaced only if `mayReplace`: one that appears where nothing
// was is never replaced unasked. `marked` says whether the temporary file is
// marked for deletion, before and after: where the mark could not be set
// again after a failed rename, it is false, and the file must be removed by
// its name once closed.
bool PlaceFile(CommitCalls& calls, const std::string& path, bool mayReplace, bool& marked);

// Starting to put a temporary file's data on the disk while it is still being
// written (file/Writer.h), so that the commit's flush has little left to
// wait for. Windows 8 and later write the cached data out without flushing
// the disk's own cache (NtFlushBuffersFileEx with FLUSH_FLAGS_NO_SYNC);
// Windows 7 and Wine have only the full flush, which costs a flush of the
// disk's cache each time and still lets the commit's flush find little
// left. Each call waits until it is done.
class WriteBackCalls {
 public:
  virtual ~WriteBackCalls() = default;
  virtual bool HasFlushWithoutSync() = 0;
  // The NTSTATUS it answers.
  virtual long FlushWithoutSync() = 0;
  // True if the data got out.
  virtual bool Flush() = 0;
};

// One write-back of the file. A flush without sync that the file's volume
// does not take is no failure of the data: the file is not asked again.
WriteTarget::Outcome WriteBack(WriteBackCalls& calls);
