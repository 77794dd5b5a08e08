// The taskbar button's progress, with the taskbar's calls recorded: Wine has
// no taskbar, and never says that a button was made.
#include "win/Taskbar.h"

#include <gtest/gtest.h>
#include <shobjidl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "base/Ansi.h"
#include "base/Texts.h"
#include "tests/app/Boxes.h"
#include "tests/app/Fixtures.h"
#include "tests/support/TestFiles.h"
#include "win/Application.h"

namespace {

using Log = std::vector<std::string>;

// Writes each call to `log`: "allow", "connect", "normal", "none", or the
// value in thousandths.
class RecordedCalls : public win::TaskbarCalls {
 public:
  RecordedCalls(std::shared_ptr<Log> log, bool connects = true) : log_(std::move(log)), connects_(connects) {}
  void AllowButtonCreated(HWND, UINT message) override {
    // "allow" only for the nonzero registered message, so a zero registration or a different
    // message shows as "allow another".
    log_->push_back(message == win::TaskbarButtonCreatedMessage() && message ? "allow" : "allow another");
  }
  bool Connect() override {
    log_->push_back("connect");
    return connects_;
  }
  void SetState(HWND, int flags) override {
    // Any state other than normal or no-progress is logged as "other state", so an unexpected
    // state shows up in the log.
    log_->push_back(flags == TBPF_NORMAL ? "normal" : flags == TBPF_NOPROGRESS ? "none" : "other state");
  }
  void SetValue(HWND, std::uint64_t completed, std::uint64_t total) override {
    // Only totals of 1000 log the value, and any other total logs "of N", so the expected logs
    // prove every value is sent in thousandths.
    log_->push_back(total == 1000 ? std::to_string(completed) : "of " + std::to_string(total));
  }

 private:
  std::shared_ptr<Log> log_;
  bool connects_;
};

TEST(TaskbarProgress, ReachesTheButtonOnceItIsMadeAndOnlyWithNewShares) {
  const struct {
    const char* name;
    bool connects;
    std::function<void(win::TaskbarProgress&)> steps;
    Log log;  // after "allow"
  } cases[] = {
      {"shown before the button is made, then made", true,
       [](win::TaskbarProgress& t) {
         // Shares shown before the button exists are not sent. Once it is made, only the latest
         // one goes out, 2/4 as 500.
         t.Show(1, 4);
         t.Show(2, 4);
         t.ButtonCreated();
       },
       {"connect", "normal", "500"}},
      {"a share changes by thousandths", true,
       [](win::TaskbarProgress& t) {
         t.ButtonCreated();
         t.Show(0, 3000);
         // 2/3000 is under one thousandth, so it rounds to the same 0 and is not sent again.
         // 3/3000 sends 1, and 4000/3000 is held at 1000.
         t.Show(2, 3000);
         t.Show(3, 3000);
         t.Show(3000, 3000);
         t.Show(4000, 3000);
       },
       {"connect", "normal", "0", "1", "1000"}},
      {"cleared once, shown again", true,
       [](win::TaskbarProgress& t) {
         t.ButtonCreated();
         t.Clear();
         t.Show(1, 2);
         t.Clear();
         // A second Clear in a row sends nothing.
         t.Clear();
         t.Show(1, 2);
       },
       {"connect", "normal", "500", "none", "normal", "500"}},
      {"an empty list shows nothing", true,
       [](win::TaskbarProgress& t) {
         t.ButtonCreated();
         t.Show(0, 0);
         t.Show(1, 2);
         // A total of 0 clears the button just as Clear does.
         t.Show(0, 0);
       },
       {"connect", "normal", "500", "none"}},
      {"the button made again (Explorer restarted)", true,
       [](win::TaskbarProgress& t) {
         t.ButtonCreated();
         t.Show(1, 4);
         // A new button means reconnecting and sending the state and share again. After Clear, a
         // new button only connects.
         t.ButtonCreated();
         t.Clear();
         t.ButtonCreated();
       },
       {"connect", "normal", "250", "connect", "normal", "250", "none", "connect"}},
      {"no taskbar", false,
       [](win::TaskbarProgress& t) {
         t.ButtonCreated();
         t.Show(1, 4);
         t.Clear();
       },
       {"connect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<Log>();
    win::TaskbarProgress taskbar(std::make_unique<RecordedCalls>(log, c.connects));
    taskbar.Attach(GetDesktopWindow());
    c.steps(taskbar);
    // Attach always logs "allow" first, so each case's log follows it.
    Log expected = {"allow"};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(*log, expected);
  }
}

// The window's batches on its button: the files done and the share of the
// one being read, cleared when the batch ends, however it ends.
TEST(TaskbarProgress, ShowsEachBatchOfTheWindow) {
  win::App.SetTitle(texts::kTitle);
  TempDir dir;
  // Stored, so that the middle file is read in many pieces.
  WriteBytes(dir / "a_bmoc", Deflate("a"));
  // A 4 MiB sample is written stored, so the middle file is read in many pieces.
  WriteBytes(dir / "b_bmoc", Deflate(Sample(4 << 20, false), 0));
  WriteBytes(dir / "c_bmoc", Deflate("c"));
  auto log = std::make_shared<Log>();
  auto form = std::make_unique<TForm1>();
  form->UseTaskbar(std::make_unique<RecordedCalls>(log));
  form->Show();
  // Sent by hand, as if the taskbar had made the window's button.
  SendMessageA(form->Handle(), win::TaskbarButtonCreatedMessage(), 0, 0);
  auto run = [&](const std::vector<std::string>& files) {
    log->clear();
    form->OpenArguments(files);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  };

  // One file after another, and on the threads of the machine, where the
  // middle file may be read before its turn.
  for (const char* threads : {"1", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(threads ? "one thread" : "threads");
    ThreadsSet set(threads);
    for (const char* output : {"a", "b", "c"}) DeleteFileA((dir / output).c_str());
    run({dir / "a_bmoc", dir / "b_bmoc", dir / "c_bmoc"});
    EXPECT_EQ(form->lblCount.Caption(), "3/3");
    ASSERT_GE(log->size(), 4u);
    EXPECT_EQ(log->front(), "normal");
    EXPECT_EQ(log->back(), "none");
    std::vector<int> values;
    // The first "normal" and the last "none" are dropped; every entry between them must be a
    // number.
    for (size_t i = 1; i + 1 < log->size(); ++i) values.push_back(std::stoi((*log)[i]));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) &&
                std::adjacent_find(values.begin(), values.end()) == values.end())
        << "each value once, rising";
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 1000);
    if (threads) {
      // Only in the one-thread run: the middle file of three spans from 333 to 666 thousandths,
      // and at least three shares must fall inside it.
      EXPECT_GE(std::count_if(values.begin(), values.end(), [](int v) { return v > 333 && v < 666; }), 3)
          << "shares shown while the middle file was read";
    }
  }

  // A batch that stops at an error is cleared too.
  BoxWatcher watcher(GetCurrentThreadId(), {{Ansi(texts::kTitle), IDOK, nullptr}});
  WriteBytes(dir / "d_bmoc", Deflate("d"));
  run({dir / "d_bmoc", dir / "missing_bmoc"});
  EXPECT_EQ(watcher.Finish(), std::vector<std::string>{});
  EXPECT_EQ(form->lblCount.Caption(), "1/2");
  // missing_bmoc stops the batch after d: 0, then 500 for one file of two, then cleared.
  EXPECT_EQ(*log, (Log{"normal", "0", "500", "none"}));
}

}  // namespace
