// What the window shows and where: the error box beside it.

#include "app/Main.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Ansi.h"
#include "base/Texts.h"
#include "tests/app/Boxes.h"
#include "tests/support/TestFiles.h"
#include "win/Application.h"

namespace {

using Names = std::vector<std::string>;

HDROP MakeDrop(const Names& files) {
  std::wstring names;
  for (const std::string& f : files) {
    std::wstring wide(f.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, f.data(), static_cast<int>(f.size()),
                                                        wide.data(), static_cast<int>(wide.size()))));
    names += wide + L'\0';
  }
  names += L'\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = {2, 52};
  drop->fWide = TRUE;
  memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// A 24-bit picture of a part of the screen, as the windows there draw
// themselves, for people to look at.
class Shot {
 public:
  explicit Shot(const RECT& area) : area_(area) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    info_.bmiHeader = {sizeof(BITMAPINFOHEADER), Width(), Height(), 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(dc_, &info_, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    const RECT whole{0, 0, Width(), Height()};
    FillRect(dc_, &whole, GetSysColorBrush(COLOR_DESKTOP));
  }
  ~Shot() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;

  // Lays `window`, frame and all, drawn again, where it is on the screen.
  void Add(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    RECT r;
    GetWindowRect(window, &r);
    HDC dc = GetWindowDC(window);
    BitBlt(dc_, r.left - area_.left, r.top - area_.top, r.right - r.left, r.bottom - r.top, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
  }

  // Beside the window's screenshot (PENU_SCREENSHOT), `suffix` in its name.
  void Keep(const std::string& suffix) const {
    const char* path = std::getenv("PENU_SCREENSHOT");
    if (!path) return;
    std::string name = path;
    const size_t dot = name.rfind('.');
    name.insert(dot == std::string::npos ? name.size() : dot, "-" + suffix);
    GdiFlush();
    const int stride = (Width() * 3 + 3) & ~3;
    const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    const BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(headers + stride * Height()), 0, 0, headers};
    std::FILE* out = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(out) << name;
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info_.bmiHeader, sizeof info_.bmiHeader, 1, out);
    std::fwrite(bits_, 1, static_cast<size_t>(stride * Height()), out);
    EXPECT_EQ(std::fclose(out), 0) << name;
  }

 private:
  int Width() const { return area_.right - area_.left; }
  int Height() const { return area_.bottom - area_.top; }

  RECT area_;
  BITMAPINFO info_{};
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

class Look : public ::testing::Test {
 protected:
  void SetUp() override {
    win::App.SetTitle(texts::kTitle);
    SetCurrentDirectoryA(dir.path().c_str());
    // The main window, as the program makes it: the error box goes beside it.
    win::App.CreateForm(Form1);
    ASSERT_TRUE(Form1);
    form = Form1;
    form->Show();
  }
  void TearDown() override {
    if (win::App.MainForm()) {
      PostQuitMessage(0);
      win::App.Run();
    }
    Form1 = nullptr;
    SetCurrentDirectoryA("C:\\");
  }

  void Drop(const Names& files) {
    SendMessageA(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(files)), 0);
  }

  TempDir dir;
  TForm1* form = nullptr;
  const DWORD uiThread = GetCurrentThreadId();
};

// The error box leaves the counter, which tells the file that failed, in
// sight: placed as the question is, its text, icon and modality as ever.
TEST_F(Look, ShowsTheErrorBoxBesideTheWindow) {
  HWND hwnd = form->Handle();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  RECT started;
  GetWindowRect(hwnd, &started);
  const struct {
    const char* name;
    int top;  // of the window
    bool below;
  } cases[] = {
      {"centred on the screen", static_cast<int>(started.top), true},
      {"at the bottom of the screen", static_cast<int>(work.bottom - (started.bottom - started.top) - 10), false},
  };
  WriteBytes(dir / "a_bmoc", Deflate("one"));
  WriteBytes(dir / "b_bmoc", "\x07not deflate");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA((dir / "a").c_str());
    SetWindowPos(hwnd, nullptr, started.left, c.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT window;
    GetWindowRect(hwnd, &window);
    RECT box{};
    bool modal = false, icon = false;
    std::string counter;
    BoxWatcher watcher(uiThread, {{Ansi(texts::kTitle), IDOK, [&](HWND error) {
                                     GetWindowRect(error, &box);
                                     modal = !IsWindowEnabled(hwnd);
                                     // The error icon is the box's only picture.
                                     HWND picture = FindWindowExA(error, nullptr, "Static", nullptr);
                                     while (picture && !(GetWindowLongA(picture, GWL_STYLE) & SS_ICON)) {
                                       picture = FindWindowExA(error, picture, "Static", nullptr);
                                     }
                                     icon = picture && SendMessageA(picture, STM_GETICON, 0, 0);
                                     counter = TextOf(form->lblCount.Handle());
                                     if (c.below) {
                                       RECT both;
                                       UnionRect(&both, &window, &box);
                                       Shot shot(both);
                                       shot.Add(hwnd);
                                       shot.Add(error);
                                       shot.Keep("error");
                                     }
                                   }}});
    Drop({dir / "a_bmoc", dir / "b_bmoc"});
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(watcher.Texts(), Names{"data error."});
    EXPECT_TRUE(modal) << "modal to the application";
    EXPECT_TRUE(icon) << "with an icon";
    EXPECT_EQ(counter, "1/2") << "the counter in sight names the second file";
    RECT overlap;
    EXPECT_FALSE(IntersectRect(&overlap, &box, &window)) << "the box does not cover the window";
    EXPECT_EQ(c.below ? box.top : box.bottom, c.below ? window.bottom : window.top);
    EXPECT_NEAR((box.left + box.right) / 2, (window.left + window.right) / 2, 1);
    EXPECT_TRUE(box.left >= work.left && box.right <= work.right && box.top >= work.top && box.bottom <= work.bottom)
        << "inside the window's monitor's work area";
  }
}

// The names the Open dialog `dialog` lists in its shell view, sorted.
Names Listed(HWND dialog) {
  HWND view = FindWindowExA(FindWindowExA(dialog, nullptr, "SHELLDLL_DefView", nullptr), nullptr, "SysListView32",
                            nullptr);
  Names names;
  const int count = static_cast<int>(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char name[MAX_PATH] = {};
    LVITEMA item{};
    item.pszText = name;
    item.cchTextMax = MAX_PATH;
    SendMessageA(view, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The dialog's rows, first the patch files as ever, then every name with
// the marker, which penu restores too, then all files.
TEST_F(Look, TheOpenDialogFindsEveryPatch) {
  const std::string plain = "a.dat_bmoc", none = "plain.txt";
  const std::string noDot = Ansi("セーブデータ_bmoc"), inside = Ansi("音声_bmoc.ogg");
  for (const std::string& name : {plain, none, noDot, inside}) WriteBytes(dir / name, "");
  const struct {
    std::string row;
    Names files;  // sorted
  } rows[] = {
      {Ansi("TWパッチファイル (*.*_bmoc)"), {plain}},
      {Ansi("TWパッチファイル (*_bmoc*)"), {plain, noDot, inside}},
      {Ansi("すべてのファイル (*.*)"), {plain, none, noDot, inside}},
  };
  Names shown;
  std::vector<Names> listed;
  BoxWatcher watcher(uiThread, {{"", IDCANCEL,
                                 [&](HWND dialog) {
                                   HWND types = GetDlgItem(dialog, 0x470);
                                   const int count = static_cast<int>(SendMessageA(types, CB_GETCOUNT, 0, 0));
                                   for (int i = 0; i < count; ++i) {
                                     char row[256] = {};
                                     SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(row));
                                     shown.push_back(row);
                                     SendMessageA(types, CB_SETCURSEL, i, 0);
                                     // As a pick tells it, the choice ended, then the change.
                                     for (WORD note : {CBN_SELENDOK, CBN_SELCHANGE}) {
                                       SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(0x470, note),
                                                    reinterpret_cast<LPARAM>(types));
                                     }
                                     // The view fills itself again in its own time.
                                     Names names;
                                     WaitFor([&] {
                                       names = Listed(dialog);
                                       return i < static_cast<int>(std::size(rows)) && names == rows[i].files;
                                     }, 3000);
                                     listed.push_back(names);
                                   }
                                 },
                                 true}});
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(watcher.Finish(), Names{});
  ASSERT_EQ(shown.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(shown[i], rows[i].row) << "row " << i;
    EXPECT_EQ(listed[i], rows[i].files) << "row " << i;
  }
}

// Every text of the window in a font that has its glyphs, whatever fonts
// the system has: none draws as boxes.
TEST_F(Look, DrawsItsTextsInAFontWithTheirGlyphs) {
  RECT window;
  GetWindowRect(form->Handle(), &window);
  Shot shot(window);
  shot.Add(form->Handle());
  shot.Keep("texts");
  for (const auto& [name, control] : {std::pair<const char*, HWND>{"Panel1", form->Panel1.Handle()},
                                      {"btnSelect", form->btnSelect.Handle()},
                                      {"lblCount", form->lblCount.Handle()}}) {
    SCOPED_TRACE(name);
    wchar_t text[64] = {};
    const int length = GetWindowTextW(control, text, 64);
    ASSERT_GT(length, 0);
    HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    std::vector<WORD> glyphs(static_cast<size_t>(length));
    EXPECT_EQ(GetGlyphIndicesW(dc, text, length, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(length));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    std::string missing;
    for (int i = 0; i < length; ++i) {
      if (glyphs[static_cast<size_t>(i)] == 0xFFFF) missing += std::to_string(text[i]) + " ";
    }
    char drawnBy[LF_FACESIZE * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, face, -1, drawnBy, sizeof drawnBy, nullptr, nullptr);
    EXPECT_EQ(missing, "") << "characters without a glyph in " << drawnBy;
  }
}

// A drop whose handle this process cannot read whole (Wine's virtual
// desktop posts one made in another process) is left alone: nothing read
// past it, nothing restored, no box.
TEST_F(Look, LeavesADropItCannotReadWhole) {
  const std::string patch = dir / "a_bmoc";
  WriteBytes(patch, Deflate("a"));
  // A drop of `names` (wide, each ended), the list's own end left off
  // unless `ended`, the names at `offset` from the block's start.
  auto drop = [](const std::wstring& names, bool ended, DWORD offset) {
    const std::wstring list = ended ? names + L'\0' : names;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    files->pFiles = offset;
    files->fWide = TRUE;
    memcpy(files + 1, list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
  };
  std::wstring name(patch.begin(), patch.end());
  name += L'\0';
  // Names that fill the block to its last byte, the next block's bytes after them.
  std::wstring filled = name;
  filled.back() = L'x';
  HDROP freed = drop(name, true, sizeof(DROPFILES));
  GlobalFree(freed);
  const struct {
    const char* name;
    HDROP drop;
  } cases[] = {
      {"a handle of no block here", freed},
      {"names without the list's end", drop(filled, false, sizeof(DROPFILES))},
      {"names past the block", drop(name, true, 1 << 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoxWatcher watcher(uiThread, {});
    SendMessageA(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(c.drop), 0);
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(TextOf(form->lblCount.Handle()), "0/0");
    EXPECT_EQ(ReadBytes(dir / "a"), "<missing>");
  }
  // A drop read whole still restores.
  SendMessageA(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop(name, true, sizeof(DROPFILES))), 0);
  EXPECT_EQ(ReadBytes(dir / "a"), "a");
}

}  // namespace
