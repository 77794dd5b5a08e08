// What the window shows and takes, and where: the error box beside it, the
// Open dialog's rows, fonts with the texts' glyphs, drops it cannot read.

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
#include "tests/app/Fixtures.h"
#include "tests/app/Picture.h"
#include "tests/support/TestFiles.h"
#include "win/Application.h"

namespace {

// The main window as the program makes it, on the screen: the error box goes
// beside it.
class Look : public RunningProgram {
 protected:
  void SetUp() override {
    RunningProgram::SetUp();
    ASSERT_TRUE(Create());
    form = Form1;
    form->Show();
  }

  void Drop(const Names& files) {
    SendMessageA(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(files, {2, 52})), 0);
  }

  TForm1* form = nullptr;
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
                                     if (c.below) KeepShot(*ShotOfBoth(hwnd, error), "error");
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
  KeepShot(*ShotOf(form->Handle()), "texts");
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
