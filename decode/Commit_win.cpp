#include "decode/Commit_win.h"

#include <windows.h>

#include <algorithm>

#include "base/Texts.h"

namespace {

// About three seconds of pauses in all, the first ones short: most holds
// end within a few milliseconds.
constexpr unsigned kPatience = 3000;
constexpr unsigned kFirstPause = 10;
constexpr unsigned kLongestPause = 250;

// Said by the attributes alone: no wait makes it go away.
constexpr unsigned long kNeverWritable = ERROR_FILE_READ_ONLY;

// What another program's brief hold looks like. ERROR_FILE_NOT_FOUND: the
// old file went while we looked at it (the next try moves to the free name).
// ERROR_UNABLE_TO_MOVE_REPLACEMENT: here, with the old file still in place.
bool Transient(unsigned long error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// One try at every step; `oldGone` turns true once a replacement has taken
// the old file away without putting the new one in its place.
unsigned long TryPlace(CommitCalls& calls, const std::string& path, const std::string& temp, bool& oldGone) {
  // A file that appeared since then was never asked about: the move does not replace it.
  if (oldGone) return calls.Move(temp, path);
  const unsigned long attributes = calls.Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return calls.Move(temp, path);
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return kNeverWritable;
  // ReplaceFile can move the old file aside before it finds that it cannot
  // finish, so first make sure that nothing holds it.
  if (const unsigned long error = calls.OpenOld(path)) return error;
  // ReplaceFile keeps the replaced file's attributes and security; giving the
  // new file the attributes first keeps them where it does not.
  calls.SetAttributes(temp, attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  const unsigned long error = calls.Replace(path, temp);
  // Then Windows has taken the old file away already. The disk says whether
  // it has: while the old file is there nothing is lost, and it is tried again.
  if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT || calls.Attributes(path) != INVALID_FILE_ATTRIBUTES) return error;
  // The new one goes to the free name.
  oldGone = true;
  return calls.Move(temp, path);
}

}  // namespace

Placed PlaceFile(CommitCalls& calls, const std::string& path, const std::string& temp) {
  bool oldGone = false;
  unsigned waited = 0;
  for (unsigned pause = kFirstPause;; pause = std::min(pause * 2, kLongestPause)) {
    const unsigned long error = TryPlace(calls, path, temp, oldGone);
    if (error == 0) return Placed::Done;
    if (!Transient(error) || waited >= kPatience) return oldGone ? Placed::OnlyInTemp : Placed::NotPlaced;
    calls.Pause(pause);
    waited += pause;
  }
}

std::string NotPlacedMessage(Placed placed, const std::string& path, const std::string& fullTemp) {
  if (placed == Placed::OnlyInTemp) return Filled(texts::kCannotCreateKeptIn, {path, fullTemp});
  return Filled(texts::kCannotCreate, {path});
}
