// The Windows commit's decisions, with the system calls scripted: the states
// that Wine cannot produce (ReplaceFile taking the old file away and then
// failing to put the new one in its place) are tried here.
#include "decode/Commit_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Ansi.h"
#include "base/Texts.h"
#include "tests/decode/Fakes.h"

namespace {

using Script = std::vector<unsigned long>;

// A name that holds nothing has the attributes GetFileAttributes reports on failure, so the
// scripts use kNothing for a free name and kFile for an ordinary existing file.
const unsigned long kNothing = INVALID_FILE_ATTRIBUTES;
const unsigned long kFile = FILE_ATTRIBUTE_ARCHIVE;

// Each call answers from its script, the n-th call the n-th answer and the
// last one again once the script has run out. The log has a letter for each
// call (Attributes, OpenOld, SetAttributes, Replace, Move) and '.' for a pause.
class ScriptedCalls : public CommitCalls {
 public:
  // SetAttributes gets no script, so its calls answer 0; the other four calls answer from the
  // scripts given here.
  ScriptedCalls(Script attributes, Script openOld, Script replace, Script move)
      : attributes_(std::move(attributes)), openOld_(std::move(openOld)), replace_(std::move(replace)),
        move_(std::move(move)) {}

  // Each call also checks that it was given the expected names: the output "d\\o" and, for
  // SetAttributes, Replace and Move, the temporary "d\\t". One wrong name clears namesRight for
  // the rest of the run.
  unsigned long Attributes(const std::string& path) override { return Next('a', attributes_, path == "d\\o"); }
  unsigned long OpenOld(const std::string& path) override { return Next('o', openOld_, path == "d\\o"); }
  void SetAttributes(const std::string& path, unsigned long) override { Next('s', setAttributes_, path == "d\\t"); }
  unsigned long Replace(const std::string& path, const std::string& temp) override {
    return Next('r', replace_, path == "d\\o" && temp == "d\\t");
  }
  unsigned long Move(const std::string& temp, const std::string& path) override {
    return Next('m', move_, path == "d\\o" && temp == "d\\t");
  }
  // Pauses are logged as '.' and their lengths kept, so the test can check how long the commit
  // waited and how the waits grow.
  void Pause(unsigned milliseconds) override {
    log += '.';
    pauses.push_back(milliseconds);
  }

  std::string log;
  std::vector<unsigned> pauses;
  bool namesRight = true;

 private:
  // The call's letter is appended before counting, so n is the number of earlier calls of the same
  // kind. For an OpenOld script {SHARING_VIOLATION, ACCESS_DENIED, 0}, the third call gets n=2 and
  // answers 0, and a fourth call is clamped to the last answer, 0. An empty script answers 0,
  // which stands for success.
  unsigned long Next(char call, Script& script, bool rightNames) {
    log += call;
    namesRight = namesRight && rightNames;
    const size_t n = std::count(log.begin(), log.end(), call) - 1;
    return script.empty() ? 0 : script[std::min(n, script.size() - 1)];
  }

  Script attributes_, openOld_, replace_, move_, setAttributes_;
};

}  // namespace

// Gives gtest readable names for Placed values in failure messages, where it would otherwise show
// raw bytes.
void PrintTo(Placed placed, std::ostream* out) {
  *out << (placed == Placed::Done ? "Done" : placed == Placed::NotPlaced ? "NotPlaced" : "OnlyInTemp");
}

namespace {

struct Case {
  const char* name;
  Script attributes, openOld, replace, move;
  Placed placed;
  // The calls in order: exactly, or (patient) the first try and the one that
  // is repeated after each pause until the patience is used up.
  const char* firstTry;
  // Left null, the log must equal firstTry exactly; set, the test expects a "." and this sequence
  // once per logged pause.
  const char* repeated = nullptr;
};

// The logs show the commit's choices. A read-only file or a directory at the name stops after the
// attributes alone, and OpenOld is never called. ERROR_UNABLE_TO_MOVE_REPLACEMENT makes it look
// again ("a") and, once the old file is gone, move the temporary in ("m"). If that move then meets
// ERROR_ALREADY_EXISTS, the data remain only in the temporary file (OnlyInTemp).
const Case kCases[] = {
    {"a free name", {kNothing}, {}, {}, {0}, Placed::Done, "am"},
    {"an old file replaced", {kFile}, {0}, {0}, {}, Placed::Done, "aosr"},
    {"a brief hold on the old file", {kFile}, {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, 0}, {0}, {},
     Placed::Done, "ao.ao.aosr"},
    {"the old file held as it is replaced", {kFile}, {0}, {ERROR_UNABLE_TO_REMOVE_REPLACED, 0}, {}, Placed::Done,
     "aosr.aosr"},
    {"the old file went while we looked", {kFile, kNothing}, {ERROR_FILE_NOT_FOUND}, {}, {0}, Placed::Done, "ao.am"},
    {"a free name held for a moment", {kNothing}, {}, {}, {ERROR_SHARING_VIOLATION, 0}, Placed::Done, "am.am"},
    {"a read-only old file, said at once", {kFile | FILE_ATTRIBUTE_READONLY}, {ERROR_ACCESS_DENIED}, {}, {},
     Placed::NotPlaced, "a"},
    {"a directory at the name", {FILE_ATTRIBUTE_DIRECTORY}, {ERROR_ACCESS_DENIED}, {}, {}, Placed::NotPlaced, "a"},
    {"the folder is gone", {kNothing}, {}, {}, {ERROR_PATH_NOT_FOUND}, Placed::NotPlaced, "am"},
    {"a file appeared at the free name", {kNothing}, {}, {}, {ERROR_ALREADY_EXISTS}, Placed::NotPlaced, "am"},
    {"the old file gone, the new one moved in", {kFile, kNothing}, {0}, {ERROR_UNABLE_TO_MOVE_REPLACEMENT}, {0},
     Placed::Done, "aosram"},
    {"the old file gone, the name held for a moment", {kFile, kNothing}, {0}, {ERROR_UNABLE_TO_MOVE_REPLACEMENT},
     {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, 0}, Placed::Done, "aosram.m.m"},
    {"the old file gone, another file took the name", {kFile, kNothing}, {0}, {ERROR_UNABLE_TO_MOVE_REPLACEMENT},
     {ERROR_ALREADY_EXISTS}, Placed::OnlyInTemp, "aosram"},
    {"the new one not moved in, the old file still there", {kFile}, {0}, {ERROR_UNABLE_TO_MOVE_REPLACEMENT, 0}, {},
     Placed::Done, "aosra.aosr"},
    {"an old file held throughout", {kFile}, {ERROR_SHARING_VIOLATION}, {}, {}, Placed::NotPlaced, "ao", "ao"},
    {"a replacement that never removes the old file", {kFile}, {0}, {ERROR_UNABLE_TO_REMOVE_REPLACED}, {},
     Placed::NotPlaced, "aosr", "aosr"},
    {"a free name held throughout", {kNothing}, {}, {}, {ERROR_ACCESS_DENIED}, Placed::NotPlaced, "am", "am"},
    {"the old file gone, the name held throughout", {kFile, kNothing}, {0}, {ERROR_UNABLE_TO_MOVE_REPLACEMENT},
     {ERROR_SHARING_VIOLATION}, Placed::OnlyInTemp, "aosram", "m"},
    {"the new one never moved in, the old file still there", {kFile}, {0}, {ERROR_UNABLE_TO_MOVE_REPLACEMENT}, {},
     Placed::NotPlaced, "aosra", "aosra"},
};

TEST(CommitWin, PlacesTheFileOrSaysWhereItIs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls calls(c.attributes, c.openOld, c.replace, c.move);
    EXPECT_EQ(PlaceFile(calls, "d\\o", "d\\t"), c.placed);
    EXPECT_TRUE(calls.namesRight);
    std::string expected = c.firstTry;
    if (c.repeated) {
      // Example: "an old file held throughout" with three pauses expects "ao.ao.ao.ao".
      for (size_t i = 0; i < calls.pauses.size(); ++i) expected += std::string(".") + c.repeated;
    }
    EXPECT_EQ(calls.log, expected);
    unsigned waited = 0;
    for (unsigned pause : calls.pauses) waited += pause;
    // A patient case must give up after about three seconds in total, made of pauses of at most
    // 500 ms each.
    if (c.repeated) {
      // About three seconds in all, never one long sleep.
      EXPECT_GE(waited, 2500u);
      EXPECT_LE(waited, 3500u);
      EXPECT_LE(*std::max_element(calls.pauses.begin(), calls.pauses.end()), 500u);
    }
    if (!calls.pauses.empty()) {
      // The first pause is short (at most 50 ms) and no pause is shorter than the one before it.
      EXPECT_LE(calls.pauses.front(), 50u);
      EXPECT_TRUE(std::is_sorted(calls.pauses.begin(), calls.pauses.end()));
    }
  }
}

// NotPlaced gives the plain cannot-create message. OnlyInTemp adds a full stop and, on a new line,
// the temporary file that holds the restored data.
TEST(CommitWin, TheMessageSaysWhereTheRestoredDataAre) {
  const std::string path = "C:\\d\\o";
  EXPECT_EQ(NotPlacedMessage(Placed::NotPlaced, path, ""), About(texts::kCannotCreate, path));
  EXPECT_EQ(NotPlacedMessage(Placed::OnlyInTemp, path, "C:\\d\\~penu0001.tmp"),
            WithFullStop(About(texts::kCannotCreate, path)) + "\nC:\\d\\~penu0001.tmp");
}

}  // namespace
