// The Windows commit's decisions, with the system calls scripted: the states
// that Wine seldom or never produces (a hold that ends, a mark that cannot be
// set again, a file that takes the name between the look and the rename) are
// tried here.
#include "file/Commit_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Script = std::vector<unsigned long>;

const unsigned long kNothing = INVALID_FILE_ATTRIBUTES;
const unsigned long kFile = FILE_ATTRIBUTE_ARCHIVE;

// Each call answers from its script, the n-th call the n-th answer and the
// last one again once the script has run out; an empty script answers 0. It
// keeps the temporary file's state as the system would, and notes every step
// that breaks an order the commit must keep.
class ScriptedCalls : public CommitCalls {
 public:
  ScriptedCalls(Script attributes, Script marks, Script renames, bool marked)
      : marked(marked), attributes_(std::move(attributes)), marks_(std::move(marks)), renames_(std::move(renames)) {}

  unsigned long Attributes(const std::string& path) override {
    Check(path == "d\\o", "looked at another name");
    Check(mayReplace, "looked where the rename answers");
    return Next(attributes_, looks_++);
  }
  unsigned long SetAttributes(unsigned long attributes) override {
    given = attributes;
    return 0;
  }
  unsigned long MarkForDeletion(bool mark) override {
    const unsigned long error = Next(marks_, markCalls_++);
    if (error == 0) marked = mark;
    return error;
  }
  unsigned long Rename(const std::string& path, bool replace) override {
    Check(path == "d\\o", "renamed to another name");
    // Then the system would remove it at its new name.
    Check(!marked, "renamed while marked for deletion");
    Check(!replace || mayReplace, "replaced a file nobody was asked about");
    Check(!replace || looks_ > 0, "replaced without looking first");
    // What is at the name at this try, as a look would have seen it.
    const bool taken = Next(attributes_, renames) != kNothing;
    const unsigned long error = !replace && taken ? ERROR_ALREADY_EXISTS : Next(renames_, renames);
    ++renames;
    placed = error == 0;
    attributesWhenPlaced = given;
    return error;
  }
  void Pause(unsigned milliseconds) override {
    // A kill now must leave nothing.
    Check(marked || !markable, "paused unmarked");
    pauses.push_back(milliseconds);
  }

  bool mayReplace = false;
  bool marked;
  bool markable = true;
  bool placed = false;
  unsigned long given = 0;  // the attributes last given
  unsigned long attributesWhenPlaced = 0;
  size_t renames = 0;
  std::vector<unsigned> pauses;
  std::string broken;  // the orders broken, one a line

 private:
  static unsigned long Next(const Script& script, size_t n) {
    return script.empty() ? 0 : script[std::min(n, script.size() - 1)];
  }
  void Check(bool kept, const char* what) {
    if (!kept && broken.find(what) == std::string::npos) broken += std::string(what) + "\n";
  }

  Script attributes_, marks_, renames_;
  size_t looks_ = 0, markCalls_ = 0;
};

struct Case {
  const char* name;
  bool mayReplace;
  Script attributes, renames;
  bool placed;
  // Pauses before the end; -1: patient, about three seconds of them.
  int pauses;
  Script marks = {};
  bool markedAtStart = true;
  bool markedAfter = true;  // when not placed
};

const Case kCases[] = {
    {"a free name", false, {kNothing}, {0}, true, 0},
    {"an old file replaced", true, {kFile}, {0}, true, 0},
    {"the old file gone since the question", true, {kNothing}, {0}, true, 0},
    {"a file appeared where nothing was", false, {kFile}, {0}, false, 0},
    {"a file took the free name after the look", false, {kNothing}, {ERROR_ALREADY_EXISTS}, false, 0},
    {"a directory appeared where nothing was", false, {FILE_ATTRIBUTE_DIRECTORY}, {0}, false, 0},
    {"a directory at the name", true, {FILE_ATTRIBUTE_DIRECTORY}, {ERROR_ACCESS_DENIED}, false, 0},
    {"a read-only old file, said at once", true, {kFile | FILE_ATTRIBUTE_READONLY}, {ERROR_ACCESS_DENIED}, false, 0},
    {"the folder is gone", false, {kNothing}, {ERROR_PATH_NOT_FOUND}, false, 0},
    {"a brief hold on the old file", true, {kFile}, {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, 0}, true, 2},
    {"a free name held for a moment", false, {kNothing}, {ERROR_ACCESS_DENIED, 0}, true, 1},
    {"an old file held throughout", true, {kFile}, {ERROR_ACCESS_DENIED}, false, -1},
    {"the mark cannot be cleared", true, {kFile}, {0}, false, 0, {ERROR_INVALID_PARAMETER}},
    {"the mark cannot be set again", true, {kFile}, {ERROR_PATH_NOT_FOUND}, false, 0, {0, ERROR_INVALID_PARAMETER},
     true, false},
    {"a volume without the mark, held for a moment", true, {kFile}, {ERROR_SHARING_VIOLATION, 0}, true, 1, {},
     false},
    {"a volume without the mark, held throughout", true, {kFile}, {ERROR_SHARING_VIOLATION}, false, -1, {}, false,
     false},
};

TEST(CommitWin, PlacesTheFileOnlyWhereItMayAndKeepsItMarkedMeanwhile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls(c.attributes, c.marks, c.renames, c.markedAtStart);
    calls.mayReplace = c.mayReplace;
    calls.markable = c.markedAtStart;
    bool marked = c.markedAtStart;
    EXPECT_EQ(PlaceFile(calls, "d\\o", c.mayReplace, marked), c.placed);
    EXPECT_EQ(calls.placed, c.placed);
    EXPECT_EQ(calls.broken, "");
    // What the caller is told is what the system holds.
    EXPECT_EQ(marked, calls.marked);
    if (!c.placed) {
      EXPECT_EQ(marked, c.markedAfter);
    }

    if (c.pauses >= 0) {
      EXPECT_EQ(calls.pauses.size(), static_cast<size_t>(c.pauses));
    } else {
      // About three seconds in all, never one long sleep.
      unsigned waited = 0;
      for (unsigned pause : calls.pauses) waited += pause;
      EXPECT_GE(waited, 2500u);
      EXPECT_LE(waited, 3500u);
      EXPECT_LE(*std::max_element(calls.pauses.begin(), calls.pauses.end()), 500u);
    }
    if (!calls.pauses.empty()) {
      EXPECT_LE(calls.pauses.front(), 50u);
      EXPECT_TRUE(std::is_sorted(calls.pauses.begin(), calls.pauses.end()));
    }
  }
}

// A replaced file's attributes are the new file's from the moment it has the name.
TEST(CommitWin, TheNewFileTakesTheReplacedFilesAttributes) {
  const unsigned long old = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  ScriptedCalls calls({old | FILE_ATTRIBUTE_ARCHIVE}, {}, {0}, true);
  calls.mayReplace = true;
  bool marked = true;
  ASSERT_TRUE(PlaceFile(calls, "d\\o", true, marked));
  EXPECT_EQ(calls.attributesWhenPlaced, old | FILE_ATTRIBUTE_ARCHIVE);
}

// The write-back while the output is written: the flush that leaves the
// disk's cache alone where the system has it (never under Wine), else the full
// one. A volume that does not take the first is no failure of the data.
class RecordingWriteBack : public WriteBackCalls {
 public:
  RecordingWriteBack(bool hasFlushWithoutSync, long status, bool flushes)
      : has_(hasFlushWithoutSync), status_(status), flushes_(flushes) {}
  bool HasFlushWithoutSync() override { return has_; }
  long FlushWithoutSync() override {
    calls.push_back("without sync");
    return status_;
  }
  bool Flush() override {
    calls.push_back("full");
    return flushes_;
  }
  std::vector<std::string> calls;

 private:
  bool has_;
  long status_;
  bool flushes_;
};

TEST(CommitWin, WriteBackFlushesWithoutSyncWhereTheSystemCan) {
  const long kInvalidParameter = static_cast<long>(0xC000000DL);
  const long kNotSupported = static_cast<long>(0xC00000BBL);
  const long kDeviceError = static_cast<long>(0xC0000185L);  // STATUS_IO_DEVICE_ERROR
  const struct {
    const char* name;
    bool has;
    long status;
    bool flushes;
    const char* call;
    WriteTarget::Outcome outcome;
  } cases[] = {
      {"Windows 8 and later", true, 0, false, "without sync", WriteTarget::Started},
      {"a volume without the flag", true, kInvalidParameter, false, "without sync", WriteTarget::Unavailable},
      {"a device without it", true, kNotSupported, false, "without sync", WriteTarget::Unavailable},
      {"a disk that fails", true, kDeviceError, true, "without sync", WriteTarget::Failed},
      {"Windows 7, Wine", false, 0, true, "full", WriteTarget::Started},
      {"Windows 7, Wine, a disk that fails", false, 0, false, "full", WriteTarget::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWriteBack calls(c.has, c.status, c.flushes);
    EXPECT_EQ(WriteBack(calls), c.outcome);
    EXPECT_EQ(calls.calls, (std::vector<std::string>{c.call}));
  }
}

}  // namespace
