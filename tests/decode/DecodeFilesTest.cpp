#include "decode/DecodeFiles.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Texts.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Texts = std::vector<std::string>;

class Batch : public ::testing::Test {
 protected:
  std::string Patch(const std::string& name, const std::string& content) { return ::Patch(dir, name, content); }
  std::string Run(const std::vector<std::string>& files, std::vector<bool> answers = {}) {
    ScriptedQuestion question(std::move(answers));
    try {
      DecodeFiles(files, counter, question);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir;
  RecordingCounter counter;
};

TEST_F(Batch, CountsEveryFileInOrder) {
  const std::vector<std::string> files = {Patch("a", "one"), Patch("b", "two"), Patch("c", "three")};
  EXPECT_EQ(Run(files), "");
  EXPECT_EQ(counter.texts, (Texts{"0/3", "1/3", "2/3", "3/3"}));
  EXPECT_EQ(ReadBytes(dir / "a") + ReadBytes(dir / "b") + ReadBytes(dir / "c"), "onetwothree");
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
  EXPECT_EQ(Run(files), "data error");
  EXPECT_EQ(counter.texts, (Texts{"0/3", "1/3"}));
  EXPECT_EQ(ReadBytes(dir / "a"), "one");
  EXPECT_EQ(ReadBytes(dir / "c"), "<missing>");
}

TEST_F(Batch, AFailingFirstFileLeavesZero) {
  EXPECT_EQ(Run({dir / "missing_bmoc", Patch("a", "one")}), About(texts::kCannotOpen, dir / "missing_bmoc"));
  EXPECT_EQ(counter.texts, (Texts{"0/2"}));
  EXPECT_EQ(ReadBytes(dir / "a"), "<missing>");
}

}  // namespace
