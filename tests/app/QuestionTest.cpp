// The boxes a batch opens: the question before a replacement and the error
// box, where they stand, what they answer, and what may happen while one is
// open.
#include "tests/app/Fixtures.h"

#include <atomic>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/app/Boxes.h"
#include "tests/app/Picture.h"

namespace {

// The watcher answers the two questions in its script's order, No then Yes. The files show that
// order held: a keeps "old a", b gets "new b", and the counter still counts both files as done.
TEST_F(MainWindow, AsksBeforeEachReplacement) {
  const std::vector<std::string> files = {Patch("a", "new a"), Patch("b", "new b")};
  WriteBytes(dir / "a", "old a");
  WriteBytes(dir / "b", "old b");
  BoxWatcher watcher(uiThread, {{questionCaption, IDNO, nullptr}, {questionCaption, IDYES, nullptr}});
  Drop(files);
  EXPECT_EQ(watcher.Finish(), Names{});
  // The question is checked as each box showed it and also against its literal wording, so a
  // change to the text fails here.
  const std::string question = Ansi(texts::kOverwriteText);
  EXPECT_EQ(watcher.Texts(), (Names{question, question}));
  EXPECT_EQ(question, Ansi("\"savefile\"はすでにあるぽい\r\n上書きしてもおｋ？"));
  EXPECT_EQ(ReadBytes(dir / "a"), "old a");
  EXPECT_EQ(ReadBytes(dir / "b"), "new b");
  EXPECT_EQ(Counter(), "2/2");
}

TEST_F(MainWindow, ShowsTheFirstErrorAndStaysUsable) {
  // b_bmoc's bytes do not inflate, so the second file fails and the batch stops there: a is
  // written, c never is, and the counter stays at "1/3".
  WriteBytes(dir / "b_bmoc", "\x07not deflate");
  const std::vector<std::string> files = {Patch("a", "one"), dir / "b_bmoc", Patch("c", "three")};
  bool formDisabled = false;
  // The callback runs while the error box is open, so formDisabled records the form's state during
  // the box, not after it closes.
  BoxWatcher watcher(uiThread, {{errorCaption, IDOK, [&](HWND) { formDisabled = !IsWindowEnabled(form->Handle()); }}});
  Drop(files);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(watcher.Texts(), Names{"data error."});
  EXPECT_TRUE(formDisabled) << "the error box is modal to the application";
  EXPECT_EQ(Counter(), "1/3");
  EXPECT_EQ(ReadBytes(dir / "a"), "one");
  EXPECT_EQ(ReadBytes(dir / "c"), "<missing>");

  // Once the box is gone the form must take a new drop. The patch made for c is dropped alone, and
  // its counter starts again at "1/1".
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));
  Drop({dir / "c_bmoc"});
  EXPECT_EQ(Counter(), "1/1");
  EXPECT_EQ(ReadBytes(dir / "c"), "three");
}

TEST_F(MainWindow, ADropWhileTheQuestionIsOpenRunsItsBatchFirst) {
  const std::vector<std::string> first = {Patch("a", "new a"), Patch("c", "c")};
  WriteBytes(dir / "a", "old a");
  const std::string nested = Patch("b", "b");
  bool nestedDone = false;
  std::string nestedCounter;
  // Inside the open question, a second drop is posted and the callback waits for b to be written
  // and the counter to read "1/1". That shows the nested batch ran to its end first. Only then is
  // Yes pressed, and the first batch goes on to "2/2".
  BoxWatcher watcher(uiThread, {{questionCaption, IDYES, [&](HWND) {
                                   EXPECT_TRUE(IsWindowEnabled(form->Handle()));
                                   PostMessageA(form->Handle(), WM_DROPFILES,
                                                reinterpret_cast<WPARAM>(MakeDrop({nested}, {2, 52})), 0);
                                   nestedDone = WaitFor([&] { return ReadBytes(dir / "b") == "b"; });
                                   WaitFor([&] { return TextOf(form->lblCount.Handle()) == "1/1"; });
                                   nestedCounter = TextOf(form->lblCount.Handle());
                                 }}});
  Drop(first);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_TRUE(nestedDone) << "the nested batch ran while the question was open";
  EXPECT_EQ(nestedCounter, "1/1");
  EXPECT_EQ(ReadBytes(dir / "a"), "new a");
  EXPECT_EQ(ReadBytes(dir / "c"), "c");
  EXPECT_EQ(Counter(), "2/2");
}

// The dialog used again while the question is open chooses files of its own:
// the first list then goes on with exactly its own files.
TEST_F(MainWindow, OpeningAgainWhileTheQuestionIsOpenLeavesTheFirstListAsItWas) {
  // Five patches are made but only a has an output already, so a's replacement is the only one
  // that asks.
  for (const char* name : {"a", "b", "c", "d", "e"}) Patch(name, std::string("new ") + name);
  WriteBytes(dir / "a", "old a");
  bool nestedDone = false;
  // The open dialog is scripted first and given the first three patches; the question about a then
  // opens over them.
  BoxWatcher watcher(
      uiThread, {{"", IDOK, TypeNames(Names{"a_bmoc", "b_bmoc", "c_bmoc"}), true},
                 {questionCaption, IDYES, [&](HWND question) {
                    // The click is posted: a sent click would not return until the dialog it opens
                    // is closed. The dialog is then looked for instead.
                    PostMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
                    HWND dialog = nullptr;
                    // With no dialog the callback returns without typing, so nestedDone stays
                    // false and the test fails on it.
                    if (!WaitFor([&] { return (dialog = FindBox(uiThread, true, "")) != nullptr; })) return;
                    TypeNames(dialog, "\"d_bmoc\" \"e_bmoc\"");
                    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
                    // d and e have no outputs yet, so this second choice asks nothing. Its batch
                    // ends at "2/2" while the first question is still open.
                    nestedDone = WaitFor([&] {
                      return ReadBytes(dir / "d") == "new d" && ReadBytes(dir / "e") == "new e" &&
                             TextOf(form->lblCount.Handle()) == "2/2";
                    });
                    EXPECT_TRUE(IsWindow(question)) << "the first question is still open";
                  }}});
  // Sent, so this returns only once the click's handling has returned, with the dialog, the
  // question and the nested batch inside it.
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(watcher.Finish(), Names{}) << "no file of the second choice is asked about again";
  EXPECT_TRUE(nestedDone) << "the second choice was restored while the question was open";
  for (const char* name : {"a", "b", "c", "d", "e"}) EXPECT_EQ(ReadBytes(dir / name), std::string("new ") + name);
  // "3/3" counts only the first list's own three files, not five.
  EXPECT_EQ(Counter(), "3/3");
}

// win::App.Run holds this thread in the message loop, so a separate driver thread acts out each
// step and closes the window at the end.
TEST_F(RunningProgram, FocusIsOnTheButtonAndComesBackAfterEachBox) {
  WriteBytes(dir / "old", "old");
  const std::string question = Patch("old", "new");
  WriteBytes(dir / "bad_bmoc", "\x07not deflate");
  ASSERT_TRUE(Create());
  HWND button = Form1->btnSelect.Handle();
  // What presses the button or opens a box, and the box that comes.
  const struct {
    const char* name;
    std::function<void()> act;
    ExpectedBox box;
  } steps[] = {
      {"Enter", [&] { PostMessageA(button, WM_KEYDOWN, VK_RETURN, 0x1C0001); }, {"", IDCANCEL, nullptr, true}},
      {"Space",
       [&] {
         // A button clicks on Space's release, so both the key-down and the key-up are posted.
         PostMessageA(button, WM_KEYDOWN, VK_SPACE, 0x390001);
         PostMessageA(button, WM_KEYUP, VK_SPACE, 0xC0390001);
       },
       {"", IDCANCEL, nullptr, true}},
      {"question",
       [&] { PostMessageA(mainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({question}, {2, 52})), 0); },
       {questionCaption, IDNO, nullptr}},
      {"error box",
       [&] {
         PostMessageA(mainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({dir / "bad_bmoc"}, {2, 52})), 0);
       },
       {errorCaption, IDOK, nullptr}},
  };
  // Every scripted box bumps seen while it is open, so step i has shown its box once seen exceeds
  // i.
  std::atomic<int> seen{0};
  std::vector<ExpectedBox> script;
  for (const auto& step : steps) {
    script.push_back(step.box);
    script.back().whileOpen = [&](HWND) { ++seen; };
  }
  BoxWatcher watcher(uiThread, script);

  std::vector<std::string> focus;  // where the focus was at first and after each box
  std::thread driver([&] {
    auto focusIsOnTheButton = [&] { return FocusOf(uiThread) == button; };
    focus.push_back(WaitFor(focusIsOnTheButton, 5000) ? "button" : "elsewhere");
    for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
      steps[i].act();
      // After step 0 (Enter), this waits for seen > 0 and for the focus to be back on the button.
      // The 5000 timeout makes a lost focus read "elsewhere" instead of hanging.
      const bool back = WaitFor([&] { return seen > i && focusIsOnTheButton(); }, 5000);
      focus.push_back(std::string(steps[i].name) + (back ? ": button" : ": elsewhere"));
      // The next step starts only when no dialog or box remains, so its keys cannot land in a box
      // that is still closing.
      WaitFor([&] { return FindBox(uiThread, false, "") == nullptr && FindBox(uiThread, true, "") == nullptr; });
    }
    CloseTheWindow(mainWindow);
  });
  const int code = win::App.Run();
  Form1 = nullptr;
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(focus, (Names{"button", "Enter: button", "Space: button", "question: button", "error box: button"}));
  // The question was answered No, so the existing output keeps "old".
  EXPECT_EQ(ReadBytes(dir / "old"), "old");
}

// The 300-wide box is centred on each window: a window spanning 400..560 has centre 480, so x is
// 330. Below, y is the window's bottom if 120 fits under 700. Otherwise y is the window's top
// minus 120 (520 gives 400). x is clamped into 0..700. With room on neither side, the box takes
// the side with more room and is clamped there: 110 below gives 580, 110 above gives 0.
TEST(PlaceBeside, BelowTheWindowElseAboveItInsideTheWorkArea) {
  const RECT work{0, 0, 1000, 700};
  const SIZE box{300, 120};
  const struct {
    const char* name;
    RECT window;
    POINT expected;
  } cases[] = {
      {"room below", {400, 300, 560, 380}, {330, 380}},
      {"just room below", {400, 500, 560, 580}, {330, 580}},
      {"no room below", {400, 520, 560, 600}, {330, 400}},
      {"at the left edge", {-20, 100, 140, 180}, {0, 180}},
      {"at the right edge", {900, 100, 1060, 180}, {700, 180}},
      {"room on neither side, more below", {400, 100, 560, 590}, {330, 580}},
      {"room on neither side, more above", {400, 110, 560, 610}, {330, 0}},
  };
  for (const auto& c : cases) {
    const POINT at = win::PlaceBeside(c.window, box, work);
    EXPECT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_EQ(at.y, c.expected.y) << c.name;
  }
  // On a second monitor, left of the first.
  const POINT at = win::PlaceBeside({-700, 300, -540, 380}, box, {-1280, 0, 0, 1024});
  EXPECT_EQ(at.x, -770);
  EXPECT_EQ(at.y, 380);
}

// The question leaves the counter in sight: just below the window, or
// above it near the bottom of the screen, centred on it; its caption, text
// and buttons as ever, and no owner, so the window stays usable.
TEST_F(MainWindow, AsksBesideTheWindow) {
  HWND hwnd = form->Handle();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  RECT started;
  GetWindowRect(hwnd, &started);
  const int windowHeight = started.bottom - started.top;
  const struct {
    const char* name;
    int top;  // of the window
    bool below;
  } cases[] = {
      {"centred on the screen", static_cast<int>(started.top), true},
      {"at the bottom of the screen", static_cast<int>(work.bottom) - windowHeight - 10, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowPos(hwnd, nullptr, started.left, c.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT window;
    GetWindowRect(hwnd, &window);
    const std::string name = "f" + std::to_string(++round);
    WriteBytes(dir / name, "old");
    const std::string patch = Patch(name, "new");
    RECT box{};
    bool usable = false;
    BoxWatcher watcher(uiThread, {{questionCaption, IDNO, [&](HWND question) {
                                     GetWindowRect(question, &box);
                                     usable = IsWindowEnabled(hwnd) && GetWindow(question, GW_OWNER) == nullptr;
                                     // A picture is kept only in the case that shows the box below
                                     // the window.
                                     if (c.below) KeepShot(*ShotOfBoth(hwnd, question), "question");
                                   }}});
    Drop({patch});
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(watcher.Texts(), Names{Ansi(texts::kOverwriteText)});
    EXPECT_TRUE(usable) << "no owner: the window stays usable";
    RECT overlap;
    EXPECT_FALSE(IntersectRect(&overlap, &box, &window)) << "the box does not cover the window";
    // Below, the box's top meets the window's bottom; above, the box's bottom meets the window's
    // top.
    EXPECT_EQ(c.below ? box.top : box.bottom, c.below ? window.bottom : window.top);
    // Within one pixel, since halving an odd width rounds down.
    EXPECT_NEAR((box.left + box.right) / 2, (window.left + window.right) / 2, 1);
    EXPECT_TRUE(box.left >= work.left && box.right <= work.right && box.top >= work.top && box.bottom <= work.bottom)
        << "inside the screen's work area";
    EXPECT_EQ(ReadBytes(dir / name), "old");
  }
}

// Where the output is the patch itself (no "_bmoc" in its name), Enter
// answers No and keeps the patch; elsewhere Enter answers Yes, as before.
TEST_F(MainWindow, EnterKeepsAPatchThatWouldReplaceItself) {
  WriteBytes(dir / "a", "old a");
  const struct {
    const char* name;
    std::string patch;
    std::string output;
    int defaultButton;
    std::string afterEnter;
  } cases[] = {
      {"patch replacing itself", dir / "SOUND.DAT_BMOC", dir / "SOUND.DAT_BMOC", IDNO, Deflate("patch")},
      {"another output", Patch("a", "new a"), dir / "a", IDYES, "new a"},
  };
  // The first case's patch is its own output. Since Enter answers No there, it keeps exactly these
  // bytes.
  WriteBytes(cases[0].patch, Deflate("patch"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND focused = nullptr, expectedFocus = nullptr;
    // Enter on the box's focused button; the watcher's press after it finds the box gone.
    BoxWatcher watcher(uiThread, {{questionCaption, IDCANCEL, [&](HWND box) {
                                     // The box's default button is recorded, and Enter goes to
                                     // whatever holds the focus. The test then shows both that the
                                     // default button is focused and that Enter acts on it.
                                     expectedFocus = GetDlgItem(box, c.defaultButton);
                                     focused = FocusOf(uiThread);
                                     PostMessageA(focused, WM_KEYDOWN, VK_RETURN, 0x1C0001);
                                     PostMessageA(focused, WM_KEYUP, VK_RETURN, 0xC01C0001);
                                     // Waiting for the box to close leaves the watcher's own
                                     // IDCANCEL press with no box to find.
                                     WaitFor([&] { return !IsWindow(box); }, 5000);
                                   }}});
    Drop({c.patch});
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(focused, expectedFocus) << "the default button has the focus";
    EXPECT_EQ(ReadBytes(c.output), c.afterEnter);
    EXPECT_EQ(Counter(), "1/1");
  }
}

}  // namespace
