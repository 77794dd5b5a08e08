#include <gtest/gtest.h>

#include "base/Error.h"
#include "decode/DecodeFiles.h"
#include "file/CommitGroup.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Names = std::vector<std::string>;

struct Figure {
  std::string fileName;
  std::uint64_t bytesRead;
  std::uint64_t inputSize;
};

// Records every progress report and asks to stop once `stopAfter` of them
// have arrived (never when negative).
class Watcher : public StopRequest, public Progress {
 public:
  explicit Watcher(int stopAfter = -1) : stopAfter_(stopAfter) {}
  bool Requested() override { return stopAfter_ >= 0 && static_cast<int>(figures.size()) >= stopAfter_; }
  void Advance(const std::string& fileName, std::uint64_t bytesRead, std::uint64_t inputSize) override {
    figures.push_back({fileName, bytesRead, inputSize});
  }
  std::vector<Figure> figures;

 private:
  int stopAfter_;
};

class Stopping : public ::testing::Test {
 protected:
  // Binary content deflates to several pieces of input.
  const std::string content = Sample(3 << 20, false);
  const std::string stream = Deflate(content);
  TempDir dir;
  RecordingCounter counter;
};

TEST_F(Stopping, BeforeTheFirstFileNothingIsTouched) {
  WriteBytes(dir / "a_bmoc", stream);
  WriteBytes(dir / "a", "old");
  Watcher stop(0);
  ScriptedQuestion never;
  EXPECT_THROW(DecodeFiles({dir / "a_bmoc"}, counter, never, stop, stop), Stopped);
  EXPECT_EQ(counter.texts, (std::vector<std::string>{"0/1"}));
  EXPECT_EQ(dir.List(), (Names{"a", "a_bmoc"}));
  EXPECT_EQ(ReadBytes(dir / "a"), "old");
  EXPECT_TRUE(stop.figures.empty());
}

// Early, and once several pieces of output are being written beside the inflate.
TEST_F(Stopping, BetweenPiecesLeavesTheFolderAsItWas) {
  ASSERT_GT(stream.size(), 9u * 65536) << "the stop must fall inside the input";
  const std::string old = Sample(10000, true);
  for (int pieces : {2, 8})
  for (bool existing : {true, false}) {
    SCOPED_TRACE(std::to_string(pieces) + (existing ? " pieces, with an old output" : " pieces, without an output"));
    WriteBytes(dir / "a_bmoc", stream);
    WriteBytes(dir / "b_bmoc", stream);
    if (existing) WriteBytes(dir / "a", old);
    Watcher stop(pieces);
    ScriptedQuestion question(std::vector<bool>(existing ? 1 : 0, true));
    EXPECT_THROW(DecodeFiles({dir / "a_bmoc", dir / "b_bmoc"}, counter, question, stop, stop), Stopped);
    EXPECT_EQ(stop.figures.size(), static_cast<size_t>(pieces));
    EXPECT_EQ(dir.List(), existing ? (Names{"a", "a_bmoc", "b_bmoc"}) : (Names{"a_bmoc", "b_bmoc"}));
    if (existing) {
      EXPECT_TRUE(ReadBytes(dir / "a") == old);
    }
    std::remove((dir / "a").c_str());
    counter.texts.clear();
  }
}

// Asks to stop once the input `fileName` has been read whole, as a stop
// between two files of a list does.
class StopAfterInput : public StopRequest, public Progress {
 public:
  explicit StopAfterInput(std::string fileName) : fileName_(std::move(fileName)) {}
  bool Requested() override { return stop_; }
  void Advance(const std::string& fileName, std::uint64_t bytesRead, std::uint64_t inputSize) override {
    if (fileName == fileName_ && bytesRead == inputSize) stop_ = true;
  }

 private:
  std::string fileName_;
  bool stop_ = false;
};

// A stop begins no commit: the file restored before it, which waits in its
// group, is dropped as the file being restored would be, and the next is not
// started; one committed before the stop stays, and counts.
TEST_F(Stopping, AfterAFileTheNextIsNotStarted) {
  const std::string old = Sample(10000, true);
  for (bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed before the stop" : "waiting in its group");
    WriteBytes(dir / "a_bmoc", stream);
    WriteBytes(dir / "a", old);
    WriteBytes(dir / "b_bmoc", stream);
    StopAfterInput stop(dir / "a_bmoc");
    // Asked, so the group is committed first.
    ScriptedQuestion question({true});
    question.asksSomeone = committed;
    NoProgress none;
    counter.texts.clear();
    const std::vector<std::string> files = {dir / "x_bmoc", dir / "a_bmoc", dir / "b_bmoc"};
    WriteBytes(files[0], Deflate("x"));
    EXPECT_THROW(DecodeFiles(files, counter, question, stop, stop, {256, 1 << 30, std::chrono::hours(1)}), Stopped);
    EXPECT_EQ(counter.texts, committed ? (std::vector<std::string>{"0/3", "1/3"}) : (std::vector<std::string>{"0/3"}));
    EXPECT_EQ(dir.List(), committed ? (Names{"a", "a_bmoc", "b_bmoc", "x", "x_bmoc"}) : (Names{"a", "a_bmoc", "b_bmoc", "x_bmoc"}));
    EXPECT_TRUE(ReadBytes(dir / "a") == old);
    std::remove((dir / "x").c_str());
  }
}

// Notes each pump and each look for a stop, in order.
class Pulse : public StopRequest, public KeepAlive {
 public:
  bool Requested() override {
    log += 'S';
    return false;
  }
  void Pump() override { log += 'P'; }
  std::string log;
};

// The window answers its messages wherever the list looks for a stop, and
// only there: before each file, between pieces of input, and at the commits.
TEST_F(Stopping, TheProgramIsKeptAliveJustBeforeEachLookForAStop) {
  const std::vector<std::string> files = {dir / "a_bmoc", dir / "b_bmoc", dir / "c_bmoc"};
  WriteBytes(files[0], stream);
  WriteBytes(files[1], Deflate("b"));
  WriteBytes(files[2], Deflate("c"));
  Pulse pulse;
  ScriptedQuestion never;
  NoProgress none;
  DecodeFiles(Named(files), counter, never, pulse, pulse, none, {2, 1 << 30, std::chrono::hours(1)});
  EXPECT_EQ(counter.texts, (std::vector<std::string>{"0/3", "2/3", "3/3"}));
  ASSERT_GT(pulse.log.size(), 2 * (stream.size() / 65536)) << "looked for between pieces";
  std::string pairs;
  for (size_t i = 0; i < pulse.log.size() / 2; ++i) pairs += "PS";
  EXPECT_EQ(pulse.log, pairs);
}

TEST_F(Stopping, ProgressRisesToTheInputSize) {
  WriteBytes(dir / "a_bmoc", stream);
  Watcher watcher;
  ScriptedQuestion never;
  Decode(dir / "a_bmoc", never, watcher, watcher);
  EXPECT_TRUE(ReadBytes(dir / "a") == content);
  ASSERT_GT(watcher.figures.size(), 1u);
  std::uint64_t last = 0;
  for (const Figure& f : watcher.figures) {
    EXPECT_EQ(f.fileName, dir / "a_bmoc");
    EXPECT_EQ(f.inputSize, stream.size());
    EXPECT_GT(f.bytesRead, last);
    last = f.bytesRead;
  }
  EXPECT_EQ(last, stream.size());
}

}  // namespace
