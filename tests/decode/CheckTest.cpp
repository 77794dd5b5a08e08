#include <gtest/gtest.h>

#include <algorithm>

#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Decode.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Names = std::vector<std::string>;

// The message Check fails with, or "" when the file is whole.
std::string CheckError(const std::string& fileName) {
  NeverStop stop;
  NoProgress progress;
  try {
    Check(fileName, stop, progress);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A check passes exactly the files a restore restores and fails with the
// restore's own message, writing nothing.
TEST(Check, JudgesEveryInputAsTheRestoreDoes) {
  TempDir dir;
  const std::string text = Sample(300000, true);
  const std::string stream = Deflate(text);
  const struct {
    const char* name;
    const char* input;
    std::string bytes;  // what the input holds; not made when null
    std::string error;
  } cases[] = {
      {"whole", "whole_bmoc", stream, ""},
      {"empty", "empty_bmoc", "", ""},
      {"trailing bytes", "trailing_bmoc", stream + "tail", ""},
      {"flushed, never finished", "flushed_bmoc", Deflate(text, 6, Z_SYNC_FLUSH), ""},
      {"cut inside a block", "cut_bmoc", stream.substr(0, stream.size() / 2), Ansi(texts::kUnexpectedEnd)},
      {"malformed", "bad_bmoc", "\x07garbage", "data error"},
      {"gzip", "gzip_bmoc", Deflate({{text, Z_FINISH}}, 6, Z_DEFAULT_STRATEGY, 31), "data error"},
      {"missing", "none_bmoc", "", About(texts::kCannotOpen, dir / "none_bmoc")},
      {"directory", "folder_bmoc", "", About(texts::kCannotOpen, dir / "folder_bmoc")},
  };
  MakeDirectory(dir / "folder_bmoc");
  // The two open errors are about names that hold no file.
  for (const auto& c : cases) {
    if (c.error.find(dir.path()) == std::string::npos) WriteBytes(dir / c.input, c.bytes);
  }
  const Names before = dir.List();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckError(dir / c.input), c.error);
  }
  EXPECT_EQ(dir.List(), before) << "a check wrote something";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQuestion never;
    EXPECT_EQ(DecodeError(dir / c.input, never), c.error) << "the restore judges otherwise";
  }
}

// A check also meets the create error the restore would meet, before its
// first write; an output that exists is none, as the restore would ask.
TEST(Check, TellsTheCreateErrorTheRestoreWouldMeet) {
  TempDir dir;
  const std::string sep(1, kSeparator);
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"its folder is missing", "d_bmoc" + sep + "f_bmoc", About(texts::kCannotCreate, dir / "d" + sep + "f")},
      {"a directory has its name", "g_bmoc", About(texts::kCannotCreate, dir / "g")},
      {"a file stands for its folder", "h_bmoc" + sep + "f_bmoc", About(texts::kCannotCreate, dir / "h" + sep + "f")},
      {"it exists", "e_bmoc", ""},
      {"it is the input itself", "plain", ""},
  };
  MakeDirectory(dir / "d_bmoc");
  MakeDirectory(dir / "g");
  MakeDirectory(dir / "h_bmoc");
  WriteBytes(dir / "h", "a file");
  WriteBytes(dir / "e", "old");
  for (const auto& c : cases) WriteBytes(dir / c.input, Deflate(std::string("content")));
  const Names before = dir.List();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckError(dir / c.input), c.error);
    ScriptedQuestion no({false});
    EXPECT_EQ(DecodeError(dir / c.input, no), c.error) << "the restore meets otherwise";
  }
  EXPECT_EQ(dir.List(), before);
}

// As a restore does: progress after every piece, a stop between pieces.
TEST(Check, ReportsProgressAndStops) {
  TempDir dir;
  const std::string stream = Deflate(Sample(3 << 20, false));
  ASSERT_GT(stream.size(), 4u * 65536);
  WriteBytes(dir / "a_bmoc", stream);

  struct Watcher : StopRequest, Progress {
    bool Requested() override { return stopAfter >= 0 && static_cast<int>(read.size()) >= stopAfter; }
    void Advance(const std::string& fileName, std::uint64_t bytesRead, std::uint64_t inputSize) override {
      EXPECT_EQ(fileName, name);
      EXPECT_EQ(inputSize, size);
      read.push_back(bytesRead);
    }
    std::string name;
    std::uint64_t size = 0;
    int stopAfter = -1;
    std::vector<std::uint64_t> read;
  } watcher;
  watcher.name = dir / "a_bmoc";
  watcher.size = stream.size();

  Check(dir / "a_bmoc", watcher, watcher);
  ASSERT_GT(watcher.read.size(), 1u);
  EXPECT_TRUE(std::is_sorted(watcher.read.begin(), watcher.read.end()));
  EXPECT_EQ(watcher.read.back(), stream.size());

  for (int stopAfter : {0, 2}) {
    watcher.read.clear();
    watcher.stopAfter = stopAfter;
    EXPECT_THROW(Check(dir / "a_bmoc", watcher, watcher), Stopped);
    EXPECT_EQ(watcher.read.size(), static_cast<size_t>(stopAfter));
  }
  EXPECT_EQ(dir.List(), (Names{"a_bmoc"}));
}

}  // namespace
