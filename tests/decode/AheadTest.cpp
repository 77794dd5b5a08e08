// A list restored on several threads: the files after the one in turn are
// restored ahead, and everything the list promises stays as with one thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/Error.h"
#include "decode/Ahead.h"
#include "decode/DecodeFiles.h"
#include "file/File.h"
#include "file/CommitGroup.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr size_t kThreads = 4;
// Groups of two files, so that a list commits several times.
const GroupLimits kPairs = {2, 1 << 30, std::chrono::hours(1)};

// Whether `ready` comes true within a time no machine needs.
bool Eventually(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `hook` once, on the first piece read of `file`: the first file of a
// list is the caller's own, and its pieces are read while the others are
// restored ahead.
class FirstRead : public Progress {
 public:
  FirstRead(std::string file, std::function<void()> hook) : file_(std::move(file)), hook_(std::move(hook)) {}
  void Advance(const std::string& fileName, std::uint64_t, std::uint64_t) override {
    if (fileName != file_ || !hook_) return;
    const auto hook = std::move(hook_);
    hook_ = nullptr;
    hook();
  }

 private:
  std::string file_;
  std::function<void()> hook_;
};

class Ahead : public ::testing::Test {
 protected:
  // A new folder and counter, for the next case of a table.
  void Fresh() {
    folder_ = std::make_unique<TempDir>();
    witness = WitnessCounter();
  }
  const TempDir& dir() const { return *folder_; }
  // `count` patches p0 ... (p0 of a few pieces, the rest small), each its
  // own content; the counter looks at their outputs.
  std::vector<std::string> Patches(size_t count, size_t firstSize = 1 << 20) {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> outputs;
    for (size_t i = 0; i < count; ++i) {
      const std::string name = "p" + std::to_string(i);
      const std::string content = Sample(i == 0 ? firstSize : 3000 + 100 * i, i % 2 == 0, static_cast<unsigned>(i + 1));
      files.push_back(Patch(dir(), name, content));
      outputs.push_back({dir() / name, content});
    }
    witness.Expect(outputs);
    return files;
  }
  // The error's text, or "" once the list is through.
  // The error's text, or "" once the list is through; errorPath what it is about.
  std::string Run(const std::vector<std::string>& files, OverwriteQuestion& question, StopRequest& stop,
                  Progress& progress) {
    NoKeepAlive alive;
    try {
      DecodeFiles(Named(files), witness, question, stop, alive, progress, kPairs, kThreads);
    } catch (const Error& e) {
      errorPath = e.Path();
      return e.what();
    }
    return "";
  }
  // Every counter text shows exactly the files counted in place.
  void ExpectCountedInOrder(size_t total) {
    ASSERT_FALSE(witness.texts.empty());
    size_t last = 0;
    for (const std::string& text : witness.texts) {
      const size_t done = std::stoul(text);
      EXPECT_GE(done, last) << text;
      last = done;
      EXPECT_EQ(text, CounterText(done, total) + " " + std::string(done, '+') + std::string(total - done, '-'));
    }
  }

  std::unique_ptr<TempDir> folder_ = std::make_unique<TempDir>();
  WitnessCounter witness;
  std::string errorPath;
};

TEST_F(Ahead, FilesRestoredOutOfOrderArePlacedAndCountedInListOrder) {
  const std::vector<std::string> files = Patches(9);
  // The first file is held until every later one has its output made.
  bool aheadSeen = false;
  FirstRead progress(files[0], [&] { aheadSeen = Eventually([&] { return TemporariesIn(dir().path()) == 9; }); });
  ScriptedQuestion never;
  NeverStop stop;
  EXPECT_EQ(Run(files, never, stop, progress), "");
  EXPECT_TRUE(aheadSeen);
  ExpectCountedInOrder(9);
  EXPECT_EQ(witness.texts.back(), "9/9 +++++++++");
  EXPECT_EQ(TemporariesIn(dir().path()), 0u);
}

TEST_F(Ahead, TheFirstErrorPlacesNothingAfterItAndLeavesNothing) {
  struct Case {
    size_t broken;  // the caller's own, or one restored ahead
    size_t before;  // files in place once it fails
  };
  for (const Case c : {Case{0, 0}, Case{3, 3}}) {
    SCOPED_TRACE(c.broken);
    Fresh();
    std::vector<std::string> files = Patches(8);
    WriteBytes(files[c.broken], "\xff\xff\xff\xff");
    const size_t goodAhead = 7 - (c.broken > 0);
    bool aheadSeen = false;
    FirstRead progress(files[0], [&] {
      aheadSeen = Eventually([&] { return TemporariesIn(dir().path()) == 1 + goodAhead; });
    });
    ScriptedQuestion never;
    NeverStop stop;
    EXPECT_EQ(Run(files, never, stop, progress), "data error");
    EXPECT_EQ(errorPath, files[c.broken]);
    EXPECT_TRUE(aheadSeen);
    ExpectCountedInOrder(8);
    EXPECT_EQ(witness.texts.back(), CounterText(c.before, 8) + " " + std::string(c.before, '+') + std::string(8 - c.before, '-'));
    // Only the patches and the outputs before it.
    EXPECT_EQ(dir().List().size(), 8 + c.before);
    EXPECT_EQ(TemporariesIn(dir().path()), 0u);
  }
}

// Asked on the caller's thread, between pieces of the first file.
class StopOnceAhead : public StopRequest {
 public:
  explicit StopOnceAhead(const TempDir& dir) : dir_(dir) {}
  bool Requested() override { return stopped_ = stopped_ || TemporariesIn(dir_.path()) >= 5; }

 private:
  const TempDir& dir_;
  bool stopped_ = false;
};

TEST_F(Ahead, AStopWithFilesInFlightPlacesNothingAndLeavesNothing) {
  // Files long enough to be under way when the stop comes, and one output
  // there before, to be replaced without asking.
  std::vector<std::string> files = Patches(8, 4 << 20);
  for (size_t i = 1; i < files.size(); ++i) WriteBytes(files[i], Deflate(Sample(2 << 20, true, 40 + i)));
  WriteBytes(dir() / "p5", "kept");
  ScriptedQuestion yes({true});
  yes.asksSomeone = false;
  StopOnceAhead stop(dir());
  NoProgress progress;
  EXPECT_THROW(Run(files, yes, stop, progress), Stopped);
  EXPECT_EQ(dir().List().size(), 9u);  // the patches and the file kept
  EXPECT_EQ(ReadBytes(dir() / "p5"), "kept");
  EXPECT_EQ(TemporariesIn(dir().path()), 0u);
  EXPECT_EQ(witness.texts, std::vector<std::string>({"0/8 --------"}));
}

TEST_F(Ahead, TheQuestionComesOnceTheFilesBeforeAreDoneWhileTheFilesAfterAreRestored) {
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    Fresh();
    const std::vector<std::string> files = Patches(8);
    WriteBytes(dir() / "p1", "old");
    ScriptedQuestion question({answer});
    std::string seen;
    question.onAsk = [&] {
      seen = witness.texts.back();
      // The six files after it, restored meanwhile; its own waits for the answer.
      if (!Eventually([&] { return TemporariesIn(dir().path()) == 6; })) seen += " and nothing ahead";
    };
    NeverStop stop;
    NoProgress progress;
    EXPECT_EQ(Run(files, question, stop, progress), "");
    EXPECT_EQ(seen, "1/8 +-------");
    EXPECT_EQ(ReadBytes(dir() / "p1") == "old", !answer);
    EXPECT_EQ(witness.texts.back(), std::string("8/8 +") + (answer ? "+" : "-") + "++++++");
    EXPECT_EQ(TemporariesIn(dir().path()), 0u);
  }
}

TEST_F(Ahead, AnAnswerGivenBeforehandIsStillGivenInTurn) {
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    Fresh();
    const std::vector<std::string> files = Patches(6);
    WriteBytes(dir() / "p3", "old");
    ScriptedQuestion given({answer});
    given.asksSomeone = false;
    given.beforehand = answer;
    NeverStop stop;
    NoProgress progress;
    EXPECT_EQ(Run(files, given, stop, progress), "");
    EXPECT_EQ(given.asked, 1u);
    EXPECT_EQ(ReadBytes(dir() / "p3") == "old", !answer);
    EXPECT_EQ(witness.texts.back(), std::string("6/6 +++") + (answer ? "+" : "-") + "++");
  }
}

TEST(AheadRestores, LeaveToTheCallerWhatMayMeetAFileBeforeItOrSomeone) {
  struct Case {
    const char* first;
    const char* second;  // restored ahead of its turn, or not
    bool asksSomeone;
    AheadOutcome::Kind kind;
    bool asked;
  };
  const Case cases[] = {
      {"a_bmoc", "b_bmoc", true, AheadOutcome::Done, false},
      {"chain_bmoc", "chain", true, AheadOutcome::Here, false},    // reads what the first restores
      {"x_bmoc", "X_bmoc", true, AheadOutcome::Here, false},       // the same name where names fold
      {"one/same_bmoc", "two/same_bmoc", true, AheadOutcome::Here, false},  // names told apart by their last parts
      {"a_bmoc", "there_bmoc", true, AheadOutcome::Here, false},   // someone is asked
      {"a_bmoc", "there_bmoc", false, AheadOutcome::Done, true},   // the answer was given
      {"a_bmoc", "folder_bmoc", true, AheadOutcome::Here, false},  // no plain file
      {"a_bmoc", "broken_bmoc", true, AheadOutcome::Failed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second + (c.asksSomeone ? "" : " beforehand"));
    TempDir dir;
    MakeDirectory(dir / "one");
    MakeDirectory(dir / "two");
    MakeDirectory(dir / "folder_bmoc");
    WriteBytes(dir / "there", "old");
    std::vector<ListedFile> files;
    for (const char* name : {c.first, c.second}) {
      std::string path = dir / name;
      for (char& ch : path) ch = ch == '/' ? kSeparator : ch;
      if (Probe(path) != Entry::Directory) WriteBytes(path, std::string(name) == "broken_bmoc" ? "\xff" : Deflate(name));
      files.push_back({path, {}});
    }
    ScriptedQuestion question;
    question.asksSomeone = c.asksSomeone;
    AheadRestores ahead(files, 2, 4, question);
    ahead.Fill(0, 0);
    // Taken at once, a restore not begun is the caller's.
    EXPECT_TRUE(Eventually([&] { return ahead.Settled(1); }));
    NoProgress progress;
    const AheadOutcome outcome = ahead.Take(1, [] {}, progress);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.asked, c.asked);
    EXPECT_EQ(outcome.restored.output != nullptr, c.kind == AheadOutcome::Done);
  }
}

// A list of everything at once: a large file, incompressible ones, outputs
// there before, a patch that is its own output, the same names in two
// folders, and a chain whose second patch is the first one's output.
std::vector<std::string> Mixed(const TempDir& dir) {
  std::vector<std::string> files;
  files.push_back(Patch(dir, "large", Sample(3 << 20, true, 1)));
  for (unsigned i = 0; i < 4; ++i) files.push_back(Patch(dir, "random" + std::to_string(i), Sample(300000, false, 2 + i)));
  // chain_bmoc restores chain, which then restores itself.
  files.push_back(Patch(dir, "chain", Deflate(Sample(50000, true, 9))));
  WriteBytes(dir / "chain", Deflate("stale"));
  files.push_back(dir / "chain");
  WriteBytes(dir / "there", "old");
  files.push_back(Patch(dir, "there", Sample(70000, true, 10)));
  WriteBytes(dir / "itself", Deflate(Sample(20000, true, 11)));
  files.push_back(dir / "itself");
  for (const char* sub : {"one", "two"}) {
    MakeDirectory(dir / sub);
    files.push_back(Patch(dir, std::string(sub) + kSeparator + "same", Sample(40000, true, sub[0])));
  }
  for (unsigned i = 0; i < 20; ++i) files.push_back(Patch(dir, "small" + std::to_string(i), Sample(1000 + i, true, 20 + i)));
  return files;
}

// Every file under `path` with its content.
std::vector<std::pair<std::string, std::string>> Tree(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> tree;
  for (const std::string& name : ListDirectory(path)) {
    const std::string full = path + kSeparator + name;
    const std::vector<std::string> inside = ListDirectory(full);
    if (!inside.empty()) {
      for (auto& [sub, content] : Tree(full)) tree.push_back({name + kSeparator + sub, std::move(content)});
    } else {
      tree.push_back({name, ReadBytes(full)});
    }
  }
  return tree;
}

TEST(AheadAndAlone, RestoreTheSameBytes) {
  const auto restore = [](size_t threads) {
    TempDir dir;
    const std::vector<std::string> files = Mixed(dir);
    class Yes : public OverwriteQuestion {
     public:
      bool Ask(const std::string&, const std::string&) override { return true; }
      bool AsksSomeone() const override { return false; }
    } yes;
    RecordingCounter counter;
    NeverStop stop;
    NoKeepAlive alive;
    NoProgress progress;
    DecodeFiles(Named(files), counter, yes, stop, alive, progress, kPairs, threads);
    EXPECT_EQ(counter.texts.back(), CounterText(files.size(), files.size()));
    EXPECT_EQ(TemporariesIn(dir.path()), 0u);
    return Tree(dir.path());
  };
  const auto alone = restore(1);
  // The chain's second patch read what the first restored.
  bool chained = false;
  for (const auto& [name, content] : alone) chained = chained || (name == "chain" && content == Sample(50000, true, 9));
  EXPECT_TRUE(chained);
  for (const size_t threads : {2, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(restore(threads) == alone);
  }
}

}  // namespace
