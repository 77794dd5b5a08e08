#pragma once

// What the window tests share: the form on the screen (MainWindow), the whole
// program in-process (RunningProgram), and the shell's drops.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "base/Ansi.h"
#include "base/Texts.h"
#include "tests/support/TestFiles.h"
#include "win/Application.h"

using Names = std::vector<std::string>;

// `text`, in `codePage`, as UTF-16.
std::wstring Wide(const std::string& text, UINT codePage);

// An HDROP as the shell builds it: wide names, dropped at `at` in client
// coordinates.
HDROP MakeDrop(const std::vector<std::wstring>& files, POINT at);
// The same from ANSI names.
HDROP MakeDrop(const std::vector<std::string>& files, POINT at);

// The place of `control` in its parent's client area.
RECT ClientRectOf(HWND control);

// The DPI the screen has in this run: the 144-DPI entry sets the Wine
// prefix's LogPixels and names it in PENU_TEST_DPI.
int TestDpi();

// The open error's text about `path`, as the error box shows it.
std::string OpenError(const std::string& path);

// Closes `window` as its close box does.
void CloseTheWindow(HWND window);

// PENU_THREADS as a test sets it for the batches it runs (null: not set, one
// thread a core), and as it was again afterwards. A test that times a batch
// by its files one after another sets "1".
class ThreadsSet {
 public:
  explicit ThreadsSet(const char* threads);
  ~ThreadsSet();
  ThreadsSet(const ThreadsSet&) = delete;
  ThreadsSet& operator=(const ThreadsSet&) = delete;

 private:
  std::string before_;
  bool wasSet_;
};

// The form on the screen, made again for each test, whose current folder is
// a temporary one of its own.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    win::App.SetTitle(texts::kTitle);
    SetCurrentDirectoryA(dir.path().c_str());
    form = std::make_unique<TForm1>();
    form->Show();
    uiThread = GetCurrentThreadId();
  }
  void TearDown() override {
    form.reset();
    SetCurrentDirectoryA("C:\\");
  }

  std::string Patch(const std::string& name, const std::string& content) { return ::Patch(dir, name, content); }

  // Drops `files` where the shell would deliver a drop at `at`: on the
  // window under that point, or the nearest parent that accepts drops.
  HDROP DropAt(const std::vector<std::string>& files, POINT at) {
    HWND target = ChildWindowFromPointEx(form->Handle(), at, CWP_SKIPINVISIBLE);
    while (target && !(GetWindowLongPtrA(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) target = GetParent(target);
    EXPECT_EQ(target, form->Handle());
    HDROP drop = MakeDrop(files, at);
    SendMessageA(target ? target : form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    return drop;
  }
  HDROP Drop(const std::vector<std::string>& files) { return DropAt(files, {2, 52}); }

  std::string Counter() const { return form->lblCount.Caption(); }

  TempDir dir;
  std::unique_ptr<TForm1> form;
  DWORD uiThread = 0;
  const std::string questionCaption = Ansi(texts::kOverwriteCaption);
  const std::string errorCaption = Ansi(texts::kTitle);
};

// The whole program in-process, as WinMain runs it: the application creates
// the main window and runs its message loop until the program ends.
class RunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    win::App.SetTitle(texts::kTitle);
    SetCurrentDirectoryA(dir.path().c_str());
  }
  void TearDown() override {
    // A test that failed before the loop ended: end it, deleting the forms.
    if (win::App.MainForm()) {
      PostQuitMessage(0);
      win::App.Run();
    }
    Form1 = nullptr;
    SetCurrentDirectoryA("C:\\");
  }

  // Creates the main window; false if it could not be made.
  bool Create() {
    win::App.CreateForm(Form1);
    mainWindow = Form1 ? Form1->Handle() : nullptr;
    return mainWindow != nullptr;
  }
  // Runs the message loop, `files` dropped on the window first.
  int RunWithDrop(const Names& files) {
    PostMessageA(mainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(files, {2, 52})), 0);
    const int code = win::App.Run();
    Form1 = nullptr;
    return code;
  }

  std::string Patch(const std::string& name, const std::string& content) {
    WriteBytes(dir / (name + "_bmoc"), Deflate(content));
    return dir / (name + "_bmoc");
  }

  TempDir dir;
  HWND mainWindow = nullptr;
  const DWORD uiThread = GetCurrentThreadId();
  const std::string questionCaption = Ansi(texts::kOverwriteCaption);
  const std::string errorCaption = Ansi(texts::kTitle);
};
