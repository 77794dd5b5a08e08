#include "decode/DecodeFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/Error.h"
#include "base/Texts.h"
#include "base/Thread.h"
#include "file/CommitGroup.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Texts = std::vector<std::string>;

// Groups that only their files and bytes end: what a test counts does not
// hang on how fast the machine is.
const GroupLimits kUntimed = {256, 1 << 30, std::chrono::hours(1)};

class Batch : public ::testing::Test {
 protected:
  std::string Patch(const std::string& name, const std::string& content) { return ::Patch(dir, name, content); }
  std::string Run(const std::vector<std::string>& files, std::vector<bool> answers = {},
                  std::optional<GroupLimits> limits = {}) {
    ScriptedQuestion question(std::move(answers));
    NeverStop stop;
    NoProgress progress;
    try {
      if (limits) {
        DecodeFiles(files, witness, question, stop, progress, *limits);
      } else {
        DecodeFiles(files, counter, question);
      }
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir;
  RecordingCounter counter;
  WitnessCounter witness;
};

TEST_F(Batch, CountsEveryFileInOrderOnceItIsInPlace) {
  const std::vector<std::string> files = {Patch("a", "one"), Patch("b", "two"), Patch("c", "three")};
  witness.Expect({{dir / "a", "one"}, {dir / "b", "two"}, {dir / "c", "three"}});
  struct Case {
    const char* name;
    size_t files;
    Texts texts;
  } cases[] = {
      {"one group", 256, {"0/3 ---", "3/3 +++"}},
      {"groups of one file", 1, {"0/3 ---", "1/3 +--", "2/3 ++-", "3/3 +++"}},
      {"groups of two files", 2, {"0/3 ---", "2/3 ++-", "3/3 +++"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a", "b", "c"}) std::remove((dir / name).c_str());
    witness.texts.clear();
    EXPECT_EQ(Run(files, {}, GroupLimits{c.files, 1 << 30, std::chrono::hours(1)}), "");
    EXPECT_EQ(witness.texts, c.texts);
  }
  EXPECT_EQ(dir.List(), (Texts{"a", "a_bmoc", "b", "b_bmoc", "c", "c_bmoc"}));
}

TEST_F(Batch, AByteOrTimeLimitCommitsAtOnce) {
  const std::vector<std::string> files = {Patch("a", "one"), Patch("b", "two")};
  witness.Expect({{dir / "a", "one"}, {dir / "b", "two"}});
  for (GroupLimits limits : {GroupLimits{256, 3, std::chrono::hours(1)}, GroupLimits{256, 1 << 30, {}}}) {
    for (const char* name : {"a", "b"}) std::remove((dir / name).c_str());
    witness.texts.clear();
    EXPECT_EQ(Run(files, {}, limits), "");
    EXPECT_EQ(witness.texts, (Texts{"0/2 --", "1/2 +-", "2/2 ++"}));
  }
}

// The files before a question are done when it is asked.
TEST_F(Batch, NobodyIsAskedWhileFilesWait) {
  const std::vector<std::string> files = {Patch("a", "one"), Patch("b", "two"), Patch("c", "three")};
  WriteBytes(dir / "b", "old b");
  witness.Expect({{dir / "a", "one"}, {dir / "b", "two"}, {dir / "c", "three"}});
  ScriptedQuestion question({true});
  std::string seen;
  question.onAsk = [&] { seen = witness.Look(); };
  NeverStop stop;
  NoProgress progress;
  DecodeFiles(files, witness, question, stop, progress, kUntimed);
  EXPECT_EQ(seen, "+--");
  EXPECT_EQ(witness.texts, (Texts{"0/3 ---", "1/3 +--", "3/3 +++"}));
}

// An answer given beforehand (penu-cli --yes) asks nobody: replacements wait
// together as new files do.
TEST_F(Batch, AnAnswerGivenBeforehandKeepsTheGroup) {
  const std::vector<std::string> files = {Patch("a", "one"), Patch("b", "two"), Patch("c", "three")};
  WriteBytes(dir / "b", "old b");
  WriteBytes(dir / "c", "old c");
  witness.Expect({{dir / "a", "one"}, {dir / "b", "two"}, {dir / "c", "three"}});
  ScriptedQuestion question({true, true});
  question.asksSomeone = false;
  NeverStop stop;
  NoProgress progress;
  DecodeFiles(files, witness, question, stop, progress, kUntimed);
  EXPECT_EQ(question.asked, 2u);
  EXPECT_EQ(witness.texts, (Texts{"0/3 ---", "3/3 +++"}));
}

// A later file reads, or writes, an output that waits: it sees it in place.
TEST_F(Batch, AFileOfAWaitingOutputSeesItInPlace) {
  // y_bmoc gives y, itself a patch, which the second file restores in place.
  const std::vector<std::string> twice = {Patch("y", Deflate("inner")), dir / "y"};
  // The same patch twice: the second replaces the first's output.
  const std::vector<std::string> same = {Patch("a", "one"), dir / "a_bmoc"};
  for (const auto& files : {twice, same}) {
    ScriptedQuestion question({true});
    counter.texts.clear();
    DecodeFiles(files, counter, question);
    EXPECT_EQ(question.asked, 1u);
    EXPECT_EQ(counter.texts, (Texts{"0/2", "1/2", "2/2"}));
  }
  EXPECT_EQ(ReadBytes(dir / "y"), "inner");
  EXPECT_EQ(ReadBytes(dir / "a"), "one");
}

// Names another program at a path as a restore reports its progress.
class Taker : public Progress {
 public:
  Taker(std::string when, std::string path) : when_(std::move(when)), path_(std::move(path)) {}
  void Advance(const std::string& fileName, std::uint64_t, std::uint64_t) override {
    if (fileName == when_) WriteBytes(path_, "theirs");
  }

 private:
  std::string when_, path_;
};

// The name of the second file is taken while it waits: the first is placed
// and counted, the second fails, the third is dropped, and nothing is left.
TEST_F(Batch, TheFirstFailureOfAGroupEndsIt) {
  const std::vector<std::string> files = {Patch("a", "one"), Patch("b", "two"), Patch("c", "three")};
  witness.Expect({{dir / "a", "one"}, {dir / "b", "two"}, {dir / "c", "three"}});
  ScriptedQuestion never;
  NeverStop stop;
  Taker taker(files[2], dir / "b");
  std::string error, path;
  try {
    DecodeFiles(files, witness, never, stop, taker, kUntimed);
  } catch (const Error& e) {
    error = e.what();
    path = e.Path();
  }
  EXPECT_EQ(error, About(texts::kCannotCreate, dir / "b"));
  EXPECT_EQ(path, dir / "b");
  EXPECT_EQ(witness.texts, (Texts{"0/3 ---", "1/3 +--"}));
  EXPECT_EQ(ReadBytes(dir / "b"), "theirs");
  EXPECT_EQ(dir.List(), (Texts{"a", "a_bmoc", "b", "b_bmoc", "c_bmoc"}));
}

TEST_F(Batch, AnEmptyListShowsZeroOfZero) {
  EXPECT_EQ(Run({}), "");
  EXPECT_EQ(counter.texts, (Texts{"0/0"}));
}

TEST_F(Batch, ADeclinedFileCountsAsDone) {
  const std::vector<std::string> files = {Patch("a", "new a"), Patch("b", "new b")};
  WriteBytes(dir / "a", "old a");
  WriteBytes(dir / "b", "old b");
  EXPECT_EQ(Run(files, {false, true}), "");
  EXPECT_EQ(counter.texts, (Texts{"0/2", "1/2", "2/2"}));
  EXPECT_EQ(ReadBytes(dir / "a"), "old a");
  EXPECT_EQ(ReadBytes(dir / "b"), "new b");
}

TEST_F(Batch, TheFirstErrorEndsTheBatch) {
  const std::string bad = dir / "b_bmoc";
  WriteBytes(bad, "\x07not deflate");
  const std::vector<std::string> files = {Patch("a", "one"), bad, Patch("c", "three")};
  witness.Expect({{dir / "a", "one"}, {dir / "b", "never"}, {dir / "c", "three"}});
  EXPECT_EQ(Run(files, {}, kUntimed), "data error");
  // Shown once the first file is done.
  EXPECT_EQ(witness.texts, (Texts{"0/3 ---", "1/3 +--"}));
  EXPECT_EQ(ReadBytes(dir / "a"), "one");
  EXPECT_EQ(ReadBytes(dir / "c"), "<missing>");
}

// penu-cli names the file from the error: the one its message names, shown
// in place, else the patch being restored, whatever file its thrower knew.
TEST_F(Batch, AnErrorTellsTheFileItIsAbout) {
  const std::string bad = dir / "bad_bmoc";
  WriteBytes(bad, "\x07not deflate");
  const std::string cut = dir / "cut_bmoc";
  WriteBytes(cut, Deflate(Sample(200000, false)).substr(0, 1000));
  MakeDirectory(dir / "x");
  const struct {
    const char* name;
    std::string file;  // restored after one that is whole
    std::string path;
    std::string named;  // the message with the path shown as <>
  } cases[] = {
      {"open error", dir / "none_bmoc", dir / "none_bmoc", About(texts::kCannotOpen, "<>")},
      {"create error", Patch("x", "two"), dir / "x", About(texts::kCannotCreate, "<>")},
      {"data error", bad, bad, "data error"},
      {"cut short", cut, cut, Ansi(texts::kUnexpectedEnd)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQuestion yes({true});
    RecordingCounter counter;
    try {
      DecodeFiles({Patch("a", "one"), c.file}, counter, yes);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Path(), c.path);
      EXPECT_EQ(e.Naming("<>"), c.named);
      EXPECT_EQ(e.NamesPath(), c.named != e.what());
    }
  }
}

TEST_F(Batch, AFailingFirstFileLeavesZero) {
  EXPECT_EQ(Run({dir / "missing_bmoc", Patch("a", "one")}), About(texts::kCannotOpen, dir / "missing_bmoc"));
  EXPECT_EQ(counter.texts, (Texts{"0/2"}));
  EXPECT_EQ(ReadBytes(dir / "a"), "<missing>");
}

// Where the system starts no more threads (a limit on a user's processes),
// from the first start on or after a few, the list is restored all the same:
// a large file (written beside its inflate, and flushed as it goes) and
// small ones, in groups committed behind.
TEST_F(Batch, WithoutThreadsEveryFileIsRestored) {
  const std::string large = Sample(9 << 20, false);
  std::vector<std::string> files = {Patch("large", large)};
  for (int i = 0; i < 6; ++i) files.push_back(Patch("small" + std::to_string(i), Sample(100, true, i)));
  for (size_t from : {1, 2, 3, 5}) {
    SCOPED_TRACE("refused from start " + std::to_string(from));
    for (const std::string& file : files) std::remove(OutputPath(file).c_str());
    counter.texts.clear();
    RefuseThreadStarts(from);
    ScriptedQuestion never;
    NeverStop stop;
    NoProgress progress;
    std::string error;
    try {
      DecodeFiles(files, counter, never, stop, progress, GroupLimits{2, 1 << 30, std::chrono::hours(1)});
    } catch (const std::exception& e) {
      error = e.what();
    }
    RefuseThreadStarts(0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(counter.texts.back(), "7/7");
    EXPECT_TRUE(ReadBytes(dir / "large") == large);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadBytes(dir / ("small" + std::to_string(i))), Sample(100, true, i));
  }
}

}  // namespace
