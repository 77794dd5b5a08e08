#pragma once

#include <string>

// Putting a finished temporary file in the place of its output on Windows.
// The decisions are here and the system calls behind CommitCalls, so that the
// states Windows seldom shows (the old file gone and the new one not yet in
// its place) can be tried.
//
// Other programs (virus scanners, indexers, backup tools) often hold a file
// that just changed for a moment without sharing its deletion; a step that
// meets such an error is tried again for about three seconds, with a short
// growing pause. A read-only file is said at once by its attributes and is
// not waited for.

// Each call answers 0 or the Win32 error it met.
class CommitCalls {
 public:
  virtual ~CommitCalls() = default;
  // INVALID_FILE_ATTRIBUTES where nothing is.
  virtual unsigned long Attributes(const std::string& path) = 0;
  // Whether the old file can be written and deleted now, as a replacement needs.
  virtual unsigned long OpenOld(const std::string& path) = 0;
  virtual void SetAttributes(const std::string& path, unsigned long attributes) = 0;
  // ReplaceFile: `temp` takes the place of the old file at `path`.
  virtual unsigned long Replace(const std::string& path, const std::string& temp) = 0;
  // MoveFileEx without replacing: `temp` takes the free name `path`.
  virtual unsigned long Move(const std::string& temp, const std::string& path) = 0;
  virtual void Pause(unsigned milliseconds) = 0;
};

enum class Placed {
  Done,        // the new content is at the path
  NotPlaced,   // the path holds what it held; the temporary file can go
  OnlyInTemp,  // the old file is gone and the new content is only in the temporary file: keep it
};

Placed PlaceFile(CommitCalls& calls, const std::string& path, const std::string& temp);

// The error text for a content that did not reach `path`; for OnlyInTemp it
// names `fullTemp`, where the restored data are.
std::string NotPlacedMessage(Placed placed, const std::string& path, const std::string& fullTemp);
