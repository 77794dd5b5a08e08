// The group's own decisions, with outputs that only note their steps: the
// order of the steps, the first failure in list order, the limits.
#include "file/CommitGroup.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using Steps = std::vector<std::string>;
using std::chrono::hours;

// The steps of every output, one list for all, in the order they happened.
struct Log {
  void Note(const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex);
    steps.push_back(step);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  }
  std::mutex mutex;
  Steps steps;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;  // whether any step ran on another thread
};

// Holds the flushes of the outputs given it until it is opened.
struct Gate {
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  // Never for long: a gate nobody opens fails the test instead of hanging it.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex);
    arrived = true;
    changed.notify_all();
    if (!changed.wait_for(lock, std::chrono::seconds(10), [this] { return open; })) {
      ADD_FAILURE() << "nobody opened the gate";
    }
  }
  void AwaitArrival() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(10), [this] { return arrived; })) {
      ADD_FAILURE() << "nothing came to the gate";
    }
  }
  // Whether a step waits at the gate, or has passed it.
  bool Arrived() {
    std::lock_guard<std::mutex> lock(mutex);
    return arrived;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool arrived = false;
};

class FakeOutput : public PendingOutput {
 public:
  // `fails` names the step that throws: "flush", "finish" or "place";
  // `gate` holds its flush, or with `held` "place" its naming.
  FakeOutput(Log& log, std::string path, std::string fails = "", Gate* gate = nullptr, std::string held = "flush")
      : log_(log), path_(std::move(path)), fails_(std::move(fails)), held_(std::move(held)), gate_(gate) {}
  ~FakeOutput() override {
    if (!placed_) log_.Note("drop " + path_);
  }
  void FlushData() override {
    if (gate_ && held_ == "flush") gate_->Pass();
    if (fails_ == "flush") throw std::runtime_error("flush " + path_);
    log_.Note((quick && std::this_thread::get_id() != log_.caller ? "flush elsewhere " : "flush ") + path_);
  }
  bool QuickFlush() override { return quick; }
  void FinishFlush(SharedFlush&) override {
    if (fails_ == "finish") throw std::runtime_error("finish " + path_);
  }
  void Place() override {
    if (gate_ && held_ == "place") gate_->Pass();
    if (fails_ == "place") throw std::runtime_error("place " + path_);
    log_.Note("place " + path_);
    placed_ = true;
  }
  const std::string& Path() const override { return path_; }

  bool quick = false;

 private:
  Log& log_;
  std::string path_, fails_, held_;
  Gate* gate_;
  bool placed_ = false;
};

class Group : public ::testing::Test {
 protected:
  ~Group() override { RefuseThreadStarts(0); }
  CommitGroup& Make(GroupLimits limits = {256, 1 << 30, hours(1)}, std::function<bool()> stop = {}) {
    group.emplace(
        limits, [this](const std::string& folder) { log.Note("folder " + folder); },
        [this](size_t done) {
          log.Note("done " + std::to_string(done) + (std::this_thread::get_id() == caller ? "" : " on another thread"));
        },
        std::move(stop));
    return *group;
  }
  void Add(const std::string& path, const std::string& fails = "", std::uint64_t bytes = 1, Gate* gate = nullptr,
           const std::string& held = "flush") {
    group->Add(std::make_unique<FakeOutput>(log, path, fails, gate, held), bytes);
  }
  // Whether `call` threw Stopped.
  template <class Call>
  bool Stops(Call call) {
    try {
      call();
    } catch (const Stopped&) {
      return true;
    }
    return false;
  }
  // What Commit threw, or "".
  std::string Commit() {
    try {
      group->Commit();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The steps but the flushes, which run on the group's threads in any order.
  Steps Ordered() {
    std::lock_guard<std::mutex> lock(log.mutex);  // a flush may still be under way
    Steps steps;
    for (const std::string& s : log.steps) {
      if (s.rfind("flush ", 0) != 0) steps.push_back(s);
    }
    return steps;
  }
  // Whether each placed file's flush came before its name.
  bool FlushedBeforePlaced() const {
    for (size_t i = 0; i < log.steps.size(); ++i) {
      const std::string& s = log.steps[i];
      if (s.rfind("place ", 0) != 0) continue;
      const auto flushed = std::find(log.steps.begin(), log.steps.begin() + i, "flush " + s.substr(6));
      if (flushed == log.steps.begin() + i) return false;
    }
    return true;
  }

  Log log;
  const std::thread::id caller = std::this_thread::get_id();
  std::optional<CommitGroup> group;
};

TEST_F(Group, NamesInListOrderAfterTheFlushesThenEachFolderOnceThenTheCount) {
  Make();
  for (const char* path : {"d/a", "d/b", "e/c", "d/e", "f/g", "d/h"}) Add(path);
  EXPECT_EQ(Commit(), "");
  EXPECT_EQ(Ordered(), (Steps{"place d/a", "place d/b", "place e/c", "place d/e", "place f/g", "place d/h",
                              "folder d/", "folder e/", "folder f/", "done 6"}));
  EXPECT_TRUE(FlushedBeforePlaced());
  EXPECT_EQ(log.steps.size(), 16u);
  // Counted on from there; an empty group counts nothing.
  log.steps.clear();
  EXPECT_EQ(Commit(), "");
  Add("d/i");
  EXPECT_EQ(Commit(), "");
  EXPECT_EQ(Ordered(), (Steps{"place d/i", "folder d/", "done 7"}));
}

TEST_F(Group, TheFirstFailureInListOrderEndsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> fails;  // of a, b, c, d
    std::string error;
    Steps steps;
  } cases[] = {
      {"a flush", {"", "flush", "place", ""}, "flush b", {"place a", "folder ", "drop b", "drop c", "drop d", "done 1"}},
      {"a name", {"", "place", "flush", ""}, "place b", {"place a", "folder ", "drop b", "drop c", "drop d", "done 1"}},
      {"the first file", {"flush", "", "", ""}, "flush a", {"drop a", "drop b", "drop c", "drop d"}},
      {"a volume's flush", {"", "finish", "", ""}, "finish b", {"place a", "folder ", "drop b", "drop c", "drop d", "done 1"}},
      {"the last file", {"", "", "", "place"}, "place d",
       {"place a", "place b", "place c", "folder ", "drop d", "done 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.steps.clear();
    Make();
    const char* names[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < 4; ++i) Add(names[i], c.fails[i]);
    EXPECT_EQ(Commit(), c.error);
    EXPECT_EQ(Ordered(), c.steps);
    EXPECT_TRUE(FlushedBeforePlaced());
  }
}

TEST_F(Group, AQuickFlushIsMadeAtOnceByTheCallerAndStillFailsInListOrder) {
  Make();
  for (const char* fails : {"", "flush"}) {
    auto output = std::make_unique<FakeOutput>(log, fails[0] ? "b" : "a", fails);
    output->quick = true;
    group->Add(std::move(output), 1);
  }
  EXPECT_EQ(log.steps, (Steps{"flush a"}));
  Add("c");
  EXPECT_EQ(Commit(), "flush b");
  EXPECT_EQ(Ordered(), (Steps{"place a", "folder ", "drop b", "drop c", "done 1"}));
}

TEST_F(Group, ADeclinedFileCountsAtOnceOrWithTheFilesBeforeIt) {
  Make();
  group->Add(nullptr, 0);
  EXPECT_EQ(log.steps, (Steps{"done 1"}));
  Add("a");
  group->Add(nullptr, 0);
  EXPECT_EQ(Ordered(), (Steps{"done 1"}));
  EXPECT_EQ(Commit(), "");
  EXPECT_EQ(Ordered(), (Steps{"done 1", "place a", "folder ", "done 3"}));
}

TEST_F(Group, FullAtItsLimits) {
  struct Case {
    const char* name;
    GroupLimits limits;
    std::uint64_t bytes;
    std::vector<bool> full;  // after each of three files
  } cases[] = {
      {"files", {2, 1 << 30, hours(1)}, 1, {false, true, true}},
      {"bytes", {256, 100, hours(1)}, 40, {false, false, true}},
      {"time", {256, 1 << 30, {}}, 1, {true, true, true}},
      {"none", {256, 1 << 30, hours(1)}, 1, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.limits);
    EXPECT_FALSE(group->Full()) << "empty";
    std::vector<bool> full;
    for (const char* name : {"a", "b", "c"}) {
      Add(name, "", c.bytes);
      full.push_back(group->Full());
    }
    EXPECT_EQ(full, c.full);
    EXPECT_EQ(Commit(), "");
    EXPECT_FALSE(group->Full()) << "after the commit";
  }
}

// The time a group may take runs from the last commit: the restore of its
// first file counts, or a slow file would wait for the next one.
TEST_F(Group, CountsTheTimeOfItsFirstRestore) {
  auto now = std::chrono::steady_clock::time_point();
  Make({256, 1 << 30, std::chrono::milliseconds(500), [&] { return now; }});
  now += std::chrono::milliseconds(600);
  Add("a");
  EXPECT_TRUE(group->Full());
  EXPECT_EQ(Commit(), "");
  Add("b");
  EXPECT_FALSE(group->Full()) << "timed again from the commit";
}

TEST_F(Group, HoldsEveryNameThatMayBeAWaitingOutput) {
  Make();
  Add("d/Sound.dat");
  struct Case {
    const char* path;
    bool held;
  } cases[] = {
      {"d/Sound.dat", true}, {"e/sound.DAT", true}, {"sound.dat", true},
      {"d/Sound.dat_bmoc", false}, {"d/Sound", false}, {"Sound.dat/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(group->Holds(c.path), c.held) << c.path;
  EXPECT_EQ(Commit(), "");
  EXPECT_FALSE(group->Holds("d/Sound.dat")) << "after the commit";
}

// Dropped with the group: what was not committed goes, flushed or not.
TEST_F(Group, WhatIsNotCommittedIsDropped) {
  Make();
  for (const char* name : {"a", "b", "c"}) Add(name);
  group.reset();
  EXPECT_EQ(Ordered(), (Steps{"drop a", "drop b", "drop c"}));
}

// A group committed behind is placed in the same order, and counted on the
// caller's thread when it next asks, before the files after it.
TEST_F(Group, CommittedBehindItIsPlacedAsBeforeAndCountedOnTheCallersThread) {
  Make();
  for (const char* name : {"d/a", "d/b"}) Add(name);
  group->CommitBehind();
  Add("e/c");
  EXPECT_EQ(Commit(), "");
  EXPECT_EQ(Ordered(), (Steps{"place d/a", "place d/b", "folder d/", "done 2", "place e/c", "folder e/", "done 3"}));
  EXPECT_TRUE(FlushedBeforePlaced());
  // CollectBehind tells what is through without waiting; a second one has nothing.
  log.steps.clear();
  Add("d/x");
  group->CommitBehind();
  group->CommitBehind();  // waits for the first, which it then reports
  group->CollectBehind();
  EXPECT_EQ(Ordered(), (Steps{"place d/x", "folder d/", "done 4"}));
}

// A failure behind ends the list as one met at once: the files before it are
// placed and counted, the rest and every file added since are dropped, and
// it is what the next call throws, again and again.
TEST_F(Group, AFailureBehindDropsEverythingAfterIt) {
  for (const char* call : {"CollectBehind", "CommitBehind", "Commit"}) {
    SCOPED_TRACE(call);
    log.steps.clear();
    Make();
    for (const char* name : {"a", "b", "c"}) Add(name, name == std::string("b") ? "place" : "");
    group->CommitBehind();
    Add("d");
    std::string error;
    try {
      if (call == std::string("CollectBehind")) {
        // CollectBehind does not wait: asked until the commit behind is through.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
          group->CollectBehind();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } else if (call == std::string("CommitBehind")) {
        group->CommitBehind();
      } else {
        group->Commit();
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "place b");
    EXPECT_EQ(Commit(), "place b") << "thrown again";
    EXPECT_EQ(Ordered(), (Steps{"place a", "folder ", "drop b", "drop c", "done 1", "drop d"}));
  }
}

// Until a file committed behind is placed, a later file of the same name
// sees it waiting.
TEST_F(Group, HoldsWhatIsCommittedBehindUntilItIsPlaced) {
  Make();
  Gate gate;
  Add("d/a", "", 1, &gate);
  group->CommitBehind();
  Add("d/b");
  EXPECT_TRUE(group->Holds("d/a"));
  EXPECT_TRUE(group->Holds("d/b"));
  gate.Open();
  EXPECT_EQ(Commit(), "");
  EXPECT_FALSE(group->Holds("d/a"));
  EXPECT_FALSE(group->Holds("d/b"));
  EXPECT_EQ(Ordered(), (Steps{"place d/a", "folder d/", "done 1", "place d/b", "folder d/", "done 2"}));
}

// While the caller waits for flushes or for names (a volume's flush, a hold
// on an old file), on its own thread and without the group's lock, it is let
// answer what it must: here its third turn lets the step through.
TEST_F(Group, LetsTheCallerAnswerWhileItWaits) {
  Gate gate;
  int turns = 0;
  bool elsewhere = false;
  group.emplace(
      GroupLimits{256, 1 << 30, hours(1)}, [](const std::string&) {}, [](size_t) {},
      [&] {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        EXPECT_FALSE(group->Holds("unheld")) << "the group answers meanwhile";
        if (++turns == 3) gate.Open();
        return false;
      });
  for (const char* held : {"flush", "place"}) {
    for (bool behind : {true, false}) {
      SCOPED_TRACE(std::string(behind ? "a commit behind" : "a commit") + ", its " + held + " held");
      turns = 0;
      gate.Close();
      group->Add(std::make_unique<FakeOutput>(log, "d/a", "", &gate, held), 1);
      if (behind) group->CommitBehind();
      EXPECT_EQ(Commit(), "");
      // How many more a loaded machine takes is not ours to say.
      EXPECT_GE(turns, 3);
      EXPECT_FALSE(elsewhere);
    }
  }
}

// Where the system starts no thread (the first start refused, or a later
// one: a worker, the committer), the caller does that work, in the same order.
TEST_F(Group, WithoutThreadsTheCallerDoesTheWork) {
  for (size_t from : {1, 2, 3}) {
    SCOPED_TRACE("refused from start " + std::to_string(from));
    log.steps.clear();
    log.elsewhere = false;
    Make();
    RefuseThreadStarts(from);
    for (const char* name : {"d/a", "d/b"}) Add(name);
    group->CommitBehind();
    Add("e/c");
    EXPECT_EQ(Commit(), "");
    EXPECT_EQ(Ordered(), (Steps{"place d/a", "place d/b", "folder d/", "done 2", "place e/c", "folder e/", "done 3"}));
    EXPECT_TRUE(FlushedBeforePlaced());
    if (from == 1) {
      EXPECT_FALSE(log.elsewhere) << "no thread was there to run a step";
    }
    group.reset();
    RefuseThreadStarts(0);
  }
}

// A stop seen while a group behind waits for its flush: that flush is let
// through, but nothing of it is named, nothing more is handed on, and the
// files that wait are dropped. The stop comes as the caller waits, or just
// before it would hand a group on.
TEST_F(Group, AStopHandsNothingOnAndNamesNothingNotBegun) {
  for (bool whileWaiting : {true, false}) {
    SCOPED_TRACE(whileWaiting ? "while it waits" : "before it hands on");
    log.steps.clear();
    Gate gate;
    bool stop = false;
    int told = 0;
    Make({256, 1 << 30, hours(1)}, [&] {
      // The flush ends only once the group has heard of the stop.
      if (stop && told++ > 0) gate.Open();
      return stop;
    });
    Add("d/a", "", 1, &gate);
    if (whileWaiting) group->CommitBehind();
    Add("d/b");
    stop = true;
    EXPECT_TRUE(Stops([&] { group->CommitBehind(); }));
    EXPECT_TRUE(Stops([&] { group->Commit(); })) << "and again";
    group.reset();
    EXPECT_EQ(Ordered(), (Steps{"drop d/a", "drop d/b"}));
  }
}

// A stop once a group is being named lets that commit end and counts it.
TEST_F(Group, AStopLetsTheNamesUnderWayEnd) {
  Gate gate;
  Make({256, 1 << 30, hours(1)}, [&] {
    // Once the committer waits at the name, not before.
    if (!gate.Arrived()) return false;
    gate.Open();
    return true;
  });
  Add("d/a", "", 1, &gate, "place");
  group->CommitBehind();
  Add("d/b");
  EXPECT_TRUE(Stops([&] { group->CommitBehind(); }));
  group.reset();
  EXPECT_EQ(Ordered(), (Steps{"place d/a", "folder d/", "done 1", "drop d/b"}));
}

// A stop from outside (the restore of the next file saw it) drops the files
// that wait once the flush under way is through; what is in place stays.
TEST_F(Group, StopFromOutsideDropsWhatWaits) {
  Gate gate;
  Make({256, 1 << 30, hours(1)}, [&] {
    if (gate.Arrived()) gate.Open();
    return false;
  });
  Add("d/a");
  EXPECT_EQ(Commit(), "");
  Add("d/b", "", 1, &gate);
  gate.AwaitArrival();
  group->Stop();
  EXPECT_EQ(Ordered(), (Steps{"place d/a", "folder d/", "done 1", "drop d/b"}));
  EXPECT_NE(std::find(log.steps.begin(), log.steps.end(), "flush d/b"), log.steps.end()) << "let through";
  EXPECT_TRUE(Stops([&] { group->Commit(); }));
  EXPECT_TRUE(Stops([&] { group->CollectBehind(); }));
}

}  // namespace

namespace {

// Names whose folder's flush failed may not be on the disk: none of the
// group counts, and the list ends with that failure.
TEST(GroupFolders, AFailedFolderFlushCountsNoneOfTheGroup) {
  Log log;
  CommitGroup group(
      {256, 1 << 30, hours(1)},
      [&](const std::string& folder) {
        log.Note("folder " + folder);
        if (folder == "e/") throw std::runtime_error("folder " + folder);
      },
      [&](size_t done) { log.Note("done " + std::to_string(done)); });
  for (const char* path : {"d/a", "e/b", "f/c"}) group.Add(std::make_unique<FakeOutput>(log, path), 1);
  std::string error;
  try {
    group.Commit();
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "folder e/");
  Steps steps;
  for (const std::string& s : log.steps) {
    if (s.rfind("flush ", 0) != 0) steps.push_back(s);
  }
  EXPECT_EQ(steps, (Steps{"place d/a", "place e/b", "place f/c", "folder d/", "folder e/"}));
}

}  // namespace
