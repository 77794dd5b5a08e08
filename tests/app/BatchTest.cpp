// A batch's life and the program's: a long batch that keeps the window
// answering, the ways it is ended, and penu.exe started, given files, closed.
#include "tests/app/Fixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/app/Boxes.h"

namespace {

// Ends the session while the question is open, from the watcher thread.
void EndTheSession(HWND window) {
  DWORD_PTR allowed = 0;
  SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &allowed);
  EXPECT_TRUE(allowed) << "the session may end";
  SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
}

TEST_F(RunningProgram, EndingWhileTheQuestionIsOpenStopsEveryBatchAndReplacesNothing) {
  const struct {
    const char* name;
    bool nested;  // a second drop, with a question of its own, runs inside the first
    void (*end)(HWND);
  } cases[] = {
      {"window closed", false, CloseTheWindow},
      {"window closed in a nested batch", true, CloseTheWindow},
      {"session ended", false, EndTheSession},
      {"session ended in a nested batch", true, EndTheSession},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    auto patch = [&](const std::string& name, bool outputExists) {
      WriteBytes(folder / (name + "_bmoc"), Deflate("new " + name));
      if (outputExists) WriteBytes(folder / name, "old " + name);
      return folder / (name + "_bmoc");
    };
    // Three files whose outputs exist, and after them one whose output
    // does not: it would be written if the batch went on.
    const Names outer = {patch("a", true), patch("b", true), patch("c", true), patch("d", false)};
    const Names nested = {patch("e", true), patch("f", false)};
    const Names before = folder.List();

    ASSERT_TRUE(Create());
    bool boxesGone = false;
    BoxWatcher watcher(uiThread, {{questionCaption, IDYES, [&](HWND box) {
                                     HWND inner = nullptr;
                                     if (c.nested) {
                                       PostMessageA(mainWindow, WM_DROPFILES,
                                                    reinterpret_cast<WPARAM>(MakeDrop(nested, {2, 52})), 0);
                                       EXPECT_TRUE(WaitFor([&] {
                                         return (inner = FindBox(uiThread, false, questionCaption, box)) != nullptr;
                                       })) << "the nested batch asks too";
                                     }
                                     c.end(mainWindow);
                                     boxesGone = WaitFor([&] { return !IsWindow(box) && !IsWindow(inner); }, 5000);
                                   }}});
    EXPECT_EQ(RunWithDrop(outer), 0) << "the program ends normally";
    EXPECT_EQ(watcher.Finish(), Names{}) << "no other box, no error box";
    EXPECT_TRUE(boxesGone) << "the questions closed without an answer";
    EXPECT_EQ(folder.List(), before) << "nothing decoded, nothing left";
    for (const char* name : {"a", "b", "c", "e"}) EXPECT_EQ(ReadBytes(folder / name), std::string("old ") + name);
  }
}

// The real penu.exe (PENU_EXE names it): closed while it asks, it ends at once with exit code 0.
TEST_F(RunningProgram, ThePenuProgramEndsWhenClosedWhileItAsks) {
  const char* exe = std::getenv("PENU_EXE");
  if (!exe) GTEST_SKIP() << "skipped: PENU_EXE names no program";
  for (const char* name : {"a", "b"}) {
    Patch(name, "new");
    WriteBytes(dir / name, "old");
  }
  Patch("c", "new");
  const Names before = dir.List();

  std::string commandLine = std::string("\"") + exe + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.path().c_str(),
                             &startup, &process))
      << GetLastError();
  std::atomic<HWND> penuWindow{nullptr};
  std::atomic<DWORD> closedAt{0};
  // The Open dialog with the three names typed, then the question for the first.
  BoxWatcher watcher(process.dwThreadId,
                     {{"", IDOK, [&](HWND dialog) { TypeNames(dialog, "\"a_bmoc\" \"b_bmoc\" \"c_bmoc\""); }, true},
                      {questionCaption, IDYES, [&](HWND box) {
                         closedAt = GetTickCount();
                         CloseTheWindow(penuWindow);
                         WaitFor([&] { return !IsWindow(box); }, 5000);
                       }}});
  // The window is found as soon as it exists; its button comes a moment later.
  HWND button = nullptr;
  EXPECT_TRUE(WaitFor(
      [&] {
        penuWindow = FindWindowOf(process.dwThreadId, "TForm1");
        return penuWindow && (button = FindWindowExA(penuWindow, nullptr, "Button", nullptr)) != nullptr &&
               IsWindowVisible(penuWindow);
      },
      30000));
  PostMessageA(button, BM_CLICK, 0, 0);

  const DWORD waited = WaitForSingleObject(process.hProcess, 40000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  const DWORD endedAt = GetTickCount();
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(watcher.Finish(), Names{});
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "penu did not end";
  EXPECT_EQ(code, 0u);
  ASSERT_NE(closedAt.load(), 0u) << "the question never came";
  EXPECT_LT(endedAt - closedAt.load(), 5000u) << "penu ended within a few seconds of being closed";
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(ReadBytes(dir / "a"), "old");
  EXPECT_EQ(ReadBytes(dir / "b"), "old");
}

// Windows that cannot be made: a form whose class cannot be registered (its
// name is too long), and a control of a class that does not exist.
class UnmakeableForm : public win::Form {
 public:
  UnmakeableForm() : win::Form(std::string(300, 'X').c_str(), "x", 100, 100, {"", 12, DEFAULT_CHARSET}) {}
};
class UnmakeableControl : public win::Control {
 public:
  void Create(win::Form& parent) { win::Control::Create(parent, "NoSuchClass", 0, {0, 0, 10, 10}, "x"); }
};
class FormWithAnUnmakeableControl : public win::Form {
 public:
  FormWithAnUnmakeableControl() : win::Form("FormWithAnUnmakeableControl", "x", 100, 100, {"", 12, DEFAULT_CHARSET}) {
    control.Create(*this);
  }
  UnmakeableControl control;
};

TEST_F(RunningProgram, AWindowThatCannotBeMadeIsAnErrorAndNothingRuns) {
  const struct {
    const char* name;
    std::function<bool()> create;  // true if a form came
  } cases[] = {
      {"form", [] {
         UnmakeableForm* form;
         win::App.CreateForm(form);
         return form != nullptr;
       }},
      {"control", [] {
         FormWithAnUnmakeableControl* form;
         win::App.CreateForm(form);
         return form != nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoxWatcher watcher(uiThread, {{errorCaption, IDOK, nullptr}});
    EXPECT_FALSE(c.create());
    EXPECT_EQ(watcher.Finish(), Names{});
    ASSERT_EQ(watcher.Texts().size(), 1u);
    EXPECT_NE(watcher.Texts()[0], "") << "the box says why";
    ASSERT_EQ(win::App.MainForm(), nullptr);
    EXPECT_EQ(FindWindowOf(uiThread, "FormWithAnUnmakeableControl"), nullptr) << "nothing is left on the screen";
    EXPECT_EQ(win::App.Run(), 1) << "no loop without a window";
  }
}

// A form whose handler would use members that go before its controls do, as
// a subclass's members go before the form's own destructor runs.
bool formMembersGone = false;
std::vector<UINT> messagesAfterMembersGone;
class FormWithMembers : public win::Form {
 public:
  FormWithMembers() : win::Form("FormWithMembers", "x", 100, 60, {"", 12, DEFAULT_CHARSET}) {
    button.Create(*this, {4, 4, 60, 20}, "x");
    label.Create(*this, {4, 30, 60, 12}, "x");
  }
  win::Button button;
  win::Label label;

 protected:
  void HandleMessage(win::Message& message) override {
    if (formMembersGone) messagesAfterMembersGone.push_back(message.msg);
    win::Form::HandleMessage(message);
  }

 private:
  // Declared last, so it goes first.
  struct Going {
    ~Going() { formMembersGone = true; }
  } going_;
};

TEST(Form, NoHandlerRunsOnceTheMembersOfTheFormGo) {
  formMembersGone = false;
  messagesAfterMembersGone.clear();
  auto form = std::make_unique<FormWithMembers>();
  form->Show();
  SetActiveWindow(form->Handle());
  // The focused button tells its form when it loses the focus, as it dies.
  SetFocus(form->button.Handle());
  ASSERT_EQ(GetFocus(), form->button.Handle());
  HWND hwnd = form->Handle();
  form.reset();
  EXPECT_TRUE(formMembersGone);
  EXPECT_EQ(messagesAfterMembersGone, std::vector<UINT>{});
  EXPECT_FALSE(IsWindow(hwnd));
}

// Looks, as the last member of a form to go, at what its controls' going
// left: each destroyed its own window, and the form's stays until the form
// itself goes.
struct AfterControls {
  HWND form = nullptr, button = nullptr, label = nullptr;
  bool formLeft = false, buttonLeft = true, labelLeft = true;
  ~AfterControls() {
    formLeft = IsWindow(form);
    buttonLeft = IsWindow(button);
    labelLeft = IsWindow(label);
    seen = *this;
  }
  static AfterControls seen;
};
AfterControls AfterControls::seen;
class FormWithAWitness : public win::Form {
 public:
  FormWithAWitness() : win::Form("FormWithAWitness", "x", 100, 60, {"", 12, DEFAULT_CHARSET}) {
    button.Create(*this, {4, 4, 60, 20}, "x");
    label.Create(*this, {4, 30, 60, 12}, "x");
    witness.form = Handle();
    witness.button = button.Handle();
    witness.label = label.Handle();
  }
  AfterControls witness;  // declared first, so it goes last
  win::Button button;
  win::Label label;
};

TEST(Form, EachControlDestroysItsOwnWindowAndTheFormItsOwn) {
  auto form = std::make_unique<FormWithAWitness>();
  HWND hwnd = form->Handle();
  form.reset();
  const AfterControls& seen = AfterControls::seen;
  EXPECT_EQ(seen.form, hwnd);
  EXPECT_TRUE(seen.formLeft) << "a control destroyed its form's window";
  EXPECT_FALSE(seen.buttonLeft);
  EXPECT_FALSE(seen.labelLeft);
  EXPECT_FALSE(IsWindow(hwnd));
}

// A patch that takes about a second to restore and restores to `content`
// alone: a long run of empty blocks first, so that the time goes on reading
// and inflating pieces of input, not on writing and flushing.
void WriteSlowPatch(const std::string& path, const std::string& content) {
  static const std::string blocks = [] {
    // Four empty blocks of fixed codes, ten bits each: not final, type 1, end of block.
    const std::string four("\x02\x08\x20\x80\x00", 5);
    std::string run;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) run += four;
    return run;
  }();
  const auto length = static_cast<unsigned>(content.size());
  std::string last = {'\x01', static_cast<char>(length & 0xff), static_cast<char>(length >> 8),
                      static_cast<char>(~length & 0xff), static_cast<char>((~length >> 8) & 0xff)};
  WriteBytes(path, blocks + last + content);
}

// Slow patches s0_bmoc... in `folder`; the outputs are s0...
Names SlowPatches(const TempDir& folder, int count) {
  Names files;
  for (int i = 0; i < count; ++i) {
    files.push_back(folder / ("s" + std::to_string(i) + "_bmoc"));
    WriteSlowPatch(files.back(), "whole s" + std::to_string(i));
  }
  return files;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST_F(MainWindow, AnswersOthersDuringALongBatchAndShowsItsCounter) {
  const auto batch = [&](int count) {
    // Some seconds of restoring, on one thread or while the list waits for two.
    const Names files = SlowPatches(dir, count);
    HWND hwnd = form->Handle();
    HWND label = form->lblCount.Handle();
    std::atomic<bool> batchEnded{false};
    std::vector<DWORD> answers;  // milliseconds, of the probes made while the batch ran
    std::vector<bool> hung;
    Names counters;
    bool movedToAnotherDpi = false;
    std::thread prober([&] {
      while (!batchEnded && answers.size() < 40) {
        const DWORD start = GetTickCount();
        DWORD_PTR result = 0;
        const bool answered = SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result) != 0;
        const DWORD took = GetTickCount() - start;
        if (batchEnded) break;
        answers.push_back(answered ? took : 99999);
        hung.push_back(IsHungAppWindow(hwnd));
        const std::string counter = TextOf(label);
        if (counters.empty() || counters.back() != counter) counters.push_back(counter);
        if (answers.size() == 5) {
          // Onto a monitor of 1.5 times the DPI, and back.
          const int dpi = TestDpi();
          RECT place;
          GetWindowRect(hwnd, &place);
          for (int to : {dpi * 3 / 2, dpi}) {
            RECT suggested{place.left, place.top, place.left + MulDiv(place.right - place.left, to, dpi),
                           place.top + MulDiv(place.bottom - place.top, to, dpi)};
            SendMessageTimeoutA(hwnd, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested),
                                SMTO_NORMAL, 2000, &result);
            RECT now;
            GetWindowRect(hwnd, &now);
            movedToAnotherDpi = (to == dpi ? movedToAnotherDpi : EqualRect(&now, &suggested) != 0);
          }
        }
        Sleep(50);
      }
    });
    const DWORD start = GetTickCount();
    Drop(files);
    const DWORD took = GetTickCount() - start;
    batchEnded = true;
    prober.join();
    EXPECT_EQ(Counter(), CounterText(count, count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(ReadBytes(dir / ("s" + std::to_string(i))), "whole s" + std::to_string(i));
    ASSERT_GE(answers.size(), 8u) << "probes made during a batch of " << took << " ms";
    EXPECT_LT(*std::max_element(answers.begin(), answers.end()), 500u) << "the slowest answer, in ms";
    EXPECT_EQ(std::count(hung.begin(), hung.end(), true), 0) << "probes that found the window hung";
    EXPECT_GE(counters.size(), 3u) << "counter texts seen during the batch";
    EXPECT_TRUE(movedToAnotherDpi) << "the window took the place of its new DPI during the batch";
    EXPECT_EQ(form->Dpi(), TestDpi());
  };
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    ThreadsSet set(threads);
    for (int i = 0; i < 16; ++i) DeleteFileA((dir / ("s" + std::to_string(i))).c_str());
    // Three restores at once take a third of the time.
    batch(threads[0] == '1' ? 8 : 16);
  }
}

// How a long batch is ended from outside, and what the message loop then returns.
struct Ending {
  const char* name;
  std::function<void(HWND window, HWND focus, DWORD thread)> end;
  int code;
};

TEST_F(RunningProgram, ClosingDuringALongBatchEndsItAtOnceLeavingEveryFileWhole) {
  const Ending endings[] = {
      {"close box", [](HWND window, HWND, DWORD) { CloseTheWindow(window); }, 0},
      // The key goes where the focus is, as a real one does.
      {"Alt+F4", [](HWND, HWND focus, DWORD) { PostMessageA(focus, WM_SYSKEYDOWN, VK_F4, 0x203E0001); }, 0},
      {"closed by another program", [](HWND window, HWND, DWORD) { PostMessageA(window, WM_CLOSE, 0, 0); }, 0},
      {"WM_QUIT", [](HWND, HWND, DWORD thread) { PostThreadMessageA(thread, WM_QUIT, 7, 0); }, 7},
  };
  for (const Ending& ending : endings) for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string(ending.name) + ", threads " + threads);
    ThreadsSet set(threads);
    const bool alone = threads[0] == '1';
    TempDir folder;
    const Names files = SlowPatches(folder, alone ? 4 : 8);
    const Names patches = folder.List();
    ASSERT_TRUE(Create());
    HWND focus = Form1->btnSelect.Handle();
    std::atomic<DWORD> endedAt{0};
    std::thread closer([&] {
      // Once the first file is done, the batch is on the second.
      if (!WaitFor([&] { return Exists(folder / "s0"); }, 30000)) return;
      endedAt = GetTickCount();
      ending.end(mainWindow, focus, uiThread);
    });
    BoxWatcher quiet(uiThread, {});
    const int code = RunWithDrop(files);
    const DWORD returnedAt = GetTickCount();
    closer.join();
    EXPECT_EQ(quiet.Finish(), Names{});
    EXPECT_EQ(code, ending.code);
    ASSERT_NE(endedAt.load(), 0u) << "the first file was never restored";
    EXPECT_LT(returnedAt - endedAt, 1000u) << "ms from the request to the end of the loop";
    // Outputs are whole or not there, the last ones not made, no temporary file left.
    Names outputs;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string name = "s" + std::to_string(i);
      if (!Exists(folder / name)) continue;
      EXPECT_EQ(ReadBytes(folder / name), "whole " + name);
      outputs.push_back(name);
    }
    // Files restored ahead of their turn may be put in place with the first.
    EXPECT_LE(outputs.size(), alone ? 2u : 4u) << "no more files restored once it was asked to end";
    Names expected = patches;
    expected.insert(expected.end(), outputs.begin(), outputs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.List(), expected);
  }
}

TEST_F(RunningProgram, ADropOrAClickDuringARestoreWaitsForTheBatchToEnd) {
  // Three: files are put in place in groups of about a quarter of a second,
  // so s0 may appear only with s1; the drop and the click then still come
  // while s2 is restored.
  // Timed by its files, one after another.
  ThreadsSet alone("1");
  const Names slow = SlowPatches(dir, 3);
  const std::string asks = Patch("asks", "new");
  WriteBytes(dir / "asks", "old");
  ASSERT_TRUE(Create());
  HWND button = Form1->btnSelect.Handle();
  HWND label = Form1->lblCount.Handle();
  // What had happened when each box came: the first batch over, and its counter.
  bool batchOverAtQuestion = false, questionAnsweredAtDialog = false;
  std::string counterAtQuestion;
  BoxWatcher watcher(uiThread, {{questionCaption, IDYES,
                                 [&](HWND) {
                                   batchOverAtQuestion = Exists(dir / "s2");
                                   counterAtQuestion = TextOf(label);
                                 }},
                                {"", IDCANCEL, [&](HWND) { questionAnsweredAtDialog = ReadBytes(dir / "asks") == "new"; },
                                 true}});
  std::atomic<bool> startedDuringRestore{false};
  std::thread user([&] {
    if (!WaitFor([&] { return Exists(dir / "s0"); }, 30000)) return;
    PostMessageA(mainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({asks}, {2, 52})), 0);
    PostMessageA(button, BM_CLICK, 0, 0);
    startedDuringRestore = !Exists(dir / "s2");
    // Both boxes come and go, then the program is closed.
    WaitFor([&] { return questionAnsweredAtDialog && !FindBox(uiThread, true, ""); }, 30000);
    CloseTheWindow(mainWindow);
  });
  EXPECT_EQ(RunWithDrop(slow), 0);
  user.join();
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_TRUE(startedDuringRestore) << "the drop and the click came during the first batch";
  EXPECT_TRUE(batchOverAtQuestion) << "the drop ran after the batch, not inside it";
  EXPECT_EQ(counterAtQuestion, "0/1");
  EXPECT_TRUE(questionAnsweredAtDialog) << "the click came after the drop, in order";
  EXPECT_EQ(ReadBytes(dir / "s2"), "whole s2");
}

// The real penu.exe given files on its command line, as a drop on its icon
// or Send To gives them: relative names, a folder, a name in Japanese.
TEST_F(RunningProgram, ThePenuProgramTakesTheFilesItIsGiven) {
  const char* exe = std::getenv("PENU_EXE");
  if (!exe) GTEST_SKIP() << "skipped: PENU_EXE names no program";
  Patch("a", "new a");
  WriteBytes(dir / "a", "old a");
  MakeDirectory(dir / "sub");
  WriteBytes(dir / "sub\\x_bmoc", Deflate("x"));
  WriteBytes(dir / "sub\\y_bmoc", Deflate("y"));
  const std::string japanese = Ansi("日本語");
  Patch(japanese, "japanese");
  const std::wstring commandLine =
      L"\"" + Wide(exe, CP_ACP) + L"\" a_bmoc sub \"" + Wide(japanese, CP_ACP) + L"_bmoc\" missing_bmoc";
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const std::wstring folder = Wide(dir.path(), CP_ACP);
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                             &process))
      << GetLastError();
  std::atomic<HWND> penuWindow{nullptr};
  auto counter = [&] { return TextOf(FindWindowExA(penuWindow, nullptr, "Static", nullptr)); };
  bool shownAtQuestion = false;
  std::string counterAtQuestion, counterAtError;
  BoxWatcher watcher(process.dwThreadId,
                     {{questionCaption, IDYES,
                       [&](HWND) {
                         penuWindow = FindWindowOf(process.dwThreadId, "TForm1");
                         shownAtQuestion = IsWindowVisible(penuWindow);
                         counterAtQuestion = counter();
                       }},
                      {errorCaption, IDOK, [&](HWND) { counterAtError = counter(); }}});
  EXPECT_TRUE(WaitFor([&] { return watcher.Texts().size() == 2 && !FindBox(process.dwThreadId, false, ""); }, 30000));
  const bool stillOpen = WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT && IsWindow(penuWindow);
  const std::string counterAfter = counter();
  CloseTheWindow(penuWindow);
  const DWORD waited = WaitForSingleObject(process.hProcess, 20000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_TRUE(shownAtQuestion) << "the window shows before the list is taken";
  EXPECT_EQ(counterAtQuestion, "0/5");
  EXPECT_EQ(counterAtError, "4/5");
  const Names texts = watcher.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], OpenError(dir / "missing_bmoc")) << "named in full";
  EXPECT_TRUE(stillOpen) << "the window stays open after the list";
  EXPECT_EQ(counterAfter, "4/5");
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadBytes(dir / "a"), "new a");
  EXPECT_EQ(ReadBytes(dir / "sub\\x"), "x");
  EXPECT_EQ(ReadBytes(dir / "sub\\y"), "y");
  EXPECT_EQ(ReadBytes(dir / japanese), "japanese");
}

}  // namespace
