#include "file/Commit_win.h"

#include <windows.h>

#include <algorithm>

namespace {

// About three seconds of pauses in all, the first ones short: most holds
// end within a few milliseconds.
constexpr unsigned kPatience = 3000;
constexpr unsigned kFirstPause = 10;
constexpr unsigned kLongestPause = 250;

// What the new file takes over from the one it replaces, as ReplaceFile gave it.
constexpr unsigned long kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What another program's brief hold on the file at the name looks like.
bool Transient(unsigned long error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// One try.
unsigned long TryPlace(CommitCalls& calls, const std::string& path, bool mayReplace, bool& marked) {
  // A rename that may not replace is refused by whatever took the name (a
  // file that appeared where nothing was was never asked about): a look
  // first would only cost another search of the folder.
  const unsigned long attributes = mayReplace ? calls.Attributes(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Said by what is there, and no wait makes it go away: a read-only file
    // or a directory is not ours to replace.
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return ERROR_FILE_READ_ONLY;
    // Given before the rename: the new file has them from the moment it has the name.
    calls.SetAttributes(attributes & kKeptAttributes);
  }
  // A file renamed while marked would be removed at its new name.
  const bool wasMarked = marked;
  if (wasMarked) {
    if (const unsigned long error = calls.MarkForDeletion(false)) return error;
    marked = false;
  }
  const unsigned long error = calls.Rename(path, mayReplace);
  // Marked again at once: no pause, and no failure, leaves it behind.
  if (error != 0 && wasMarked) marked = calls.MarkForDeletion(true) == 0;
  return error;
}

}  // namespace

bool PlaceFile(CommitCalls& calls, const std::string& path, bool mayReplace, bool& marked) {
  unsigned waited = 0;
  for (unsigned pause = kFirstPause;; pause = std::min(pause * 2, kLongestPause)) {
    const unsigned long error = TryPlace(calls, path, mayReplace, marked);
    if (error == 0) return true;
    if (!Transient(error) || waited >= kPatience) return false;
    calls.Pause(pause);
    waited += pause;
  }
}

WriteTarget::Outcome WriteBack(WriteBackCalls& calls) {
  if (!calls.HasFlushWithoutSync()) return calls.Flush() ? WriteTarget::Started : WriteTarget::Failed;
  const long status = calls.FlushWithoutSync();
  if (status >= 0) return WriteTarget::Started;
  // What a volume without the flag (or a device without flushes) answers.
  const bool refused = status == static_cast<long>(0xC000000DL) /* STATUS_INVALID_PARAMETER */ ||
                       status == static_cast<long>(0xC00000BBL) /* STATUS_NOT_SUPPORTED */ ||
                       status == static_cast<long>(0xC0000010L) /* STATUS_INVALID_DEVICE_REQUEST */ ||
                       status == static_cast<long>(0xC0000002L) /* STATUS_NOT_IMPLEMENTED */;
  return refused ? WriteTarget::Unavailable : WriteTarget::Failed;
}
