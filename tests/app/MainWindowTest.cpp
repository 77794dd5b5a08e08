#include "app/Main.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/Ansi.h"
#include "base/Texts.h"
#include "tests/app/Boxes.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"
#include "win/Application.h"

namespace {

using Names = std::vector<std::string>;

// An HDROP as the shell builds it: ANSI names, dropped at `at` in client coordinates.
HDROP MakeDrop(const std::vector<std::string>& files, POINT at) {
  size_t size = sizeof(DROPFILES) + 1;
  for (const std::string& f : files) size += f.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = FALSE;
  drop->fWide = FALSE;
  char* names = reinterpret_cast<char*>(drop + 1);
  for (const std::string& f : files) {
    memcpy(names, f.c_str(), f.size() + 1);
    names += f.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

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

TEST_F(MainWindow, HasTheLayoutOfA96DpiScreen) {
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96) << "the layout is checked in 96-DPI pixels";
  ReleaseDC(nullptr, screen);

  HWND hwnd = form->Handle();
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 126);
  EXPECT_EQ(client.bottom, 56);
  EXPECT_EQ(TextOf(hwnd), Ansi("ぺぬ"));

  const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the border is fixed";
  EXPECT_TRUE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));

  RECT window;
  GetWindowRect(hwnd, &window);
  EXPECT_NEAR((window.left + window.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  const struct {
    const char* name;
    HWND control;
    RECT place;
    std::string caption;
  } controls[] = {
      {"Panel1", form->Panel1.Handle(), {4, 4, 121, 29}, Ansi("D&&D可")},
      {"lblCount", form->lblCount.Handle(), {8, 36, 57, 48}, "0/0"},
      {"btnSelect", form->btnSelect.Handle(), {64, 32, 121, 52}, Ansi("開く")},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    const RECT r = ClientRectOf(c.control);
    EXPECT_EQ(r.left, c.place.left);
    EXPECT_EQ(r.top, c.place.top);
    EXPECT_EQ(r.right, c.place.right);
    EXPECT_EQ(r.bottom, c.place.bottom);
    EXPECT_EQ(TextOf(c.control), c.caption);

    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(c.control, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(std::string(font.lfFaceName), Ansi("ＭＳ Ｐゴシック"));
  }
  EXPECT_TRUE(GetWindowLongA(form->lblCount.Handle(), GWL_STYLE) & SS_RIGHT);

  // Tab order: the button, then the panel.
  EXPECT_EQ(GetWindow(hwnd, GW_CHILD), form->btnSelect.Handle());
  EXPECT_EQ(GetWindow(form->btnSelect.Handle(), GW_HWNDNEXT), form->Panel1.Handle());
  EXPECT_EQ(GetNextDlgTabItem(hwnd, nullptr, FALSE), form->btnSelect.Handle());
}

TEST_F(MainWindow, DecodesADropAnywhereOnTheWindowAndReleasesIt) {
  const struct {
    const char* where;
    POINT at;
  } places[] = {{"background", {2, 52}}, {"panel", {60, 16}}, {"button", {90, 42}}, {"label", {30, 42}}};
  int round = 0;
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    const std::string tag = std::to_string(++round);
    // An ASCII name, and Shift-JIS ones whose second bytes are '\\' and '_'.
    const std::vector<std::string> files = {Patch("a" + tag + ".txt", "first"),
                                            Patch("\x95\x5C" + tag + ".txt", "second"),
                                            Patch("\x83\x5F" "bmoc" + tag, "third")};
    HDROP drop = DropAt(files, place.at);
    EXPECT_EQ(Counter(), "3/3");
    EXPECT_EQ(ReadBytes(dir / ("a" + tag + ".txt")), "first");
    EXPECT_EQ(ReadBytes(dir / ("\x95\x5C" + tag + ".txt")), "second");
    EXPECT_EQ(ReadBytes(dir / ("\x83\x5F" "bmoc" + tag)), "third");
    EXPECT_EQ(GlobalSize(drop), 0u) << "the drop is released";
  }
}

TEST_F(MainWindow, CutsADroppedNameAfter260Bytes) {
  std::string longName = dir / "";
  longName += std::string(300 - longName.size(), 'n');
  ASSERT_EQ(longName.size(), 300u);
  BoxWatcher watcher(uiThread, {{errorCaption, IDOK, nullptr}});
  HDROP drop = Drop({longName});
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(watcher.Texts(), Names{WithFullStop(About(texts::kCannotOpen, longName.substr(0, 260)))});
  EXPECT_EQ(Counter(), "0/1");
  EXPECT_EQ(GlobalSize(drop), 0u) << "the drop is released after an error too";
}

TEST_F(MainWindow, OpensTheFilesChosenInTheDialogInItsOrder) {
  const Names order = {"e.dat", "c.dat", "a.dat", "d.dat", "b.dat"};
  std::string typed;
  for (const std::string& name : order) {
    Patch(name, "new " + name);
    WriteBytes(dir / name, "old");
    typed += "\"" + name + "_bmoc\" ";
  }
  // Every output exists, so each file asks first: what has been rewritten
  // by the time of each question tells the order of the files.
  Names rewritten;
  auto noteRewritten = [&](HWND) {
    for (const std::string& name : order) {
      if (ReadBytes(dir / name) != "old" &&
          std::find(rewritten.begin(), rewritten.end(), name) == rewritten.end()) {
        rewritten.push_back(name);
      }
    }
  };
  std::vector<ExpectedBox> script = {{"", IDOK,
                                      [&](HWND dialog) {
                                        HWND combo = GetDlgItem(dialog, 0x47c);
                                        HWND inner = FindWindowExA(combo, nullptr, "ComboBox", nullptr);
                                        HWND edit = FindWindowExA(inner ? inner : combo, nullptr, "Edit", nullptr);
                                        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
                                      },
                                      true}};
  for (size_t i = 0; i < order.size(); ++i) script.push_back({questionCaption, IDYES, noteRewritten});
  BoxWatcher watcher(uiThread, script);
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(watcher.Finish(), Names{});
  noteRewritten(nullptr);
  EXPECT_EQ(rewritten, order);
  EXPECT_EQ(Counter(), "5/5");
  for (const std::string& name : order) EXPECT_EQ(ReadBytes(dir / name), "new " + name);
}

TEST_F(MainWindow, CancellingTheDialogChangesNothing) {
  Patch("x.dat", "x");
  // While it is open, look at what the dialog offers.
  LRESULT filters = 0;
  std::string selected;
  bool readOnlyBox = true;
  BoxWatcher watcher(uiThread, {{"", IDCANCEL,
                                 [&](HWND dialog) {
                                   HWND types = GetDlgItem(dialog, 0x470);
                                   filters = SendMessageA(types, CB_GETCOUNT, 0, 0);
                                   selected = TextOf(types);
                                   HWND readOnly = GetDlgItem(dialog, 0x410);
                                   readOnlyBox = readOnly && IsWindowVisible(readOnly);
                                 },
                                 true}});
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(filters, 2);
  EXPECT_EQ(selected, Ansi("TWパッチファイル (*.*_bmoc)"));
  EXPECT_FALSE(readOnlyBox);
  EXPECT_EQ(Counter(), "0/0");
  EXPECT_EQ(dir.List(), Names{"x.dat_bmoc"});
}

TEST_F(MainWindow, AsksBeforeEachReplacement) {
  const std::vector<std::string> files = {Patch("a", "new a"), Patch("b", "new b")};
  WriteBytes(dir / "a", "old a");
  WriteBytes(dir / "b", "old b");
  BoxWatcher watcher(uiThread, {{questionCaption, IDNO, nullptr}, {questionCaption, IDYES, nullptr}});
  Drop(files);
  EXPECT_EQ(watcher.Finish(), Names{});
  const std::string question = Ansi(texts::kOverwriteText);
  EXPECT_EQ(watcher.Texts(), (Names{question, question}));
  EXPECT_EQ(question, Ansi("\"savefile\"はすでにあるぽい\r\n上書きしてもおｋ？"));
  EXPECT_EQ(ReadBytes(dir / "a"), "old a");
  EXPECT_EQ(ReadBytes(dir / "b"), "new b");
  EXPECT_EQ(Counter(), "2/2");
}

TEST_F(MainWindow, ShowsTheFirstErrorAndStaysUsable) {
  WriteBytes(dir / "b_bmoc", "\x07not deflate");
  const std::vector<std::string> files = {Patch("a", "one"), dir / "b_bmoc", Patch("c", "three")};
  bool formDisabled = false;
  BoxWatcher watcher(uiThread, {{errorCaption, IDOK, [&](HWND) { formDisabled = !IsWindowEnabled(form->Handle()); }}});
  Drop(files);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(watcher.Texts(), Names{"data error."});
  EXPECT_TRUE(formDisabled) << "the error box is modal to the application";
  EXPECT_EQ(Counter(), "1/3");
  EXPECT_EQ(ReadBytes(dir / "a"), "one");
  EXPECT_EQ(ReadBytes(dir / "c"), "<missing>");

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

// Keeps a picture of the window for people to look at (PENU_SCREENSHOT names the file).
TEST_F(MainWindow, LooksAsDrawn) {
  const char* path = std::getenv("PENU_SCREENSHOT");
  if (!path) GTEST_SKIP() << "skipped: PENU_SCREENSHOT names no file";
  SetForegroundWindow(form->Handle());
  // Let the window take in what showing and activating it sent.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  // Draw the title bar as active now: Wine may not have got round to it.
  SendMessageA(form->Handle(), WM_NCACTIVATE, TRUE, 0);
  SendMessageA(form->Handle(), WM_NCPAINT, 1, 0);
  RECT r;
  GetWindowRect(form->Handle(), &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;

  // The window's own DC, title bar included: what it drew, whatever lies on top.
  HDC screen = GetWindowDC(form->Handle());
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The window paints itself, title bar included, into the bitmap.
  ASSERT_TRUE(BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY));
  GdiFlush();
  const int stride = (width * 3 + 3) & ~3;
  const auto* pixels = static_cast<const unsigned char*>(bits);
  bool varied = false;
  for (int i = 3; i < stride * height && !varied; i += 3) varied = memcmp(pixels, pixels + i, 3) != 0;
  EXPECT_TRUE(varied) << "the window was drawn";

  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * height),
                        0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  std::FILE* out = std::fopen(path, "wb");
  ASSERT_TRUE(out);
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
  std::fwrite(bits, 1, static_cast<size_t>(stride * height), out);
  std::fclose(out);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(form->Handle(), screen);
}

}  // namespace
