#pragma once

#include <vector>

// Flushing restored files on Windows, alone or in a group. Windows 8 and
// later can write a file's data and metadata out to the disk without waiting
// for the disk's own cache (NtFlushBuffersFileEx with FLUSH_FLAGS_NO_SYNC);
// one full flush of a file on the volume then flushes that cache, and with it
// everything written out before. So each file of a group is written out, and
// before the first of them on a volume is placed, one file there is flushed
// in full. Where the system has no such flush (Windows 7, Wine) or the volume
// refuses it, each file is flushed in full on its own. The decisions are here
// and the system calls behind FlushCalls, so that the path Wine cannot take
// can be tried.

// Each call answers 0 or the Win32 error it met, about one open file.
class FlushCalls {
 public:
  virtual ~FlushCalls() = default;
  // Its data and metadata to the disk, the disk's cache not flushed;
  // ERROR_PROC_NOT_FOUND where the system cannot.
  virtual unsigned long WriteOut() = 0;
  // Its data and metadata to the disk and the disk's cache flushed.
  virtual unsigned long Flush() = 0;
  virtual unsigned long Volume(unsigned long& serial) = 0;
};

// The first step, once the file is complete. `deferred` tells whether the
// flush of the disk's cache is left to FinishFlush.
unsigned long StartFlush(FlushCalls& calls, bool& deferred);
// The second, before the file is placed: where the cache's flush was left,
// one file of each volume is flushed in full. `flushed` holds the volumes
// flushed so far for the files being placed.
unsigned long FinishFlush(FlushCalls& calls, bool deferred, std::vector<unsigned long>& flushed);
// After the files of a group are renamed: one full flush of a file a volume,
// as FinishFlush makes it, commits the volume's log (NTFS) and with it every
// rename made there before; each file is flushed where its volume cannot be
// told. `flushed` holds the volumes flushed so since the renames.
unsigned long FlushRenames(FlushCalls& calls, std::vector<unsigned long>& flushed);
