#include "app/Main.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "base/Ansi.h"
#include "base/Texts.h"
#include "decode/Thread.h"
#include "tests/app/Boxes.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"
#include "win/Application.h"

namespace {

using Names = std::vector<std::string>;

std::wstring Wide(const std::string& text, UINT codePage) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                                      wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

// ANSI text as it reads, in UTF-8: what was lost crossing into the code page shows.
std::string Utf8(const std::string& ansi) {
  const std::wstring wide = Wide(ansi, CP_ACP);
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                      utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

// An HDROP as the shell builds it: wide names, dropped at `at` in client
// coordinates.
HDROP MakeDrop(const std::vector<std::wstring>& files, POINT at) {
  std::wstring names;
  for (const std::wstring& f : files) names += f + L'\0';
  names += L'\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// The same from ANSI names.
HDROP MakeDrop(const std::vector<std::string>& files, POINT at) {
  std::vector<std::wstring> wide;
  for (const std::string& f : files) wide.push_back(Wide(f, CP_ACP));
  return MakeDrop(wide, at);
}

// A file by a name that the code page may not hold.
void WriteWide(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// "<missing>" when it cannot be read.
std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(4096, '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// Types `names` into the file name box of the Open dialog `dialog`, which
// may belong to another process.
void TypeNames(HWND dialog, const std::string& names) {
  HWND combo = GetDlgItem(dialog, 0x47c);
  HWND inner = FindWindowExA(combo, nullptr, "ComboBox", nullptr);
  HWND edit = FindWindowExA(inner ? inner : combo, nullptr, "Edit", nullptr);
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
}

// File names that users of the code page have, in UTF-8. Under UTF-8 all of
// them; under a legacy code page those it holds. "あ" ends in 0x82, a lead
// byte of code page 932: under UTF-8 the '_' or '\\' after it stays itself.
std::vector<std::string> NamesOfTheCodePage() {
  const struct {
    const char* name;
    bool utf8Only;
  } names[] = {
      {"ｶﾀｶﾅ①.txt", false}, {"日本語の名前.dat", false}, {"あ", false},
      {"café.txt", true},     {"한국어.dat", true},        {"絵文字😀.txt", true},
  };
  std::vector<std::string> result;
  for (const auto& n : names) {
    if (!n.utf8Only || GetACP() == CP_UTF8) result.push_back(n.name);
  }
  return result;
}

// Types `names` into the file name box of the Open dialog, as several quoted names.
std::function<void(HWND)> TypeNames(const std::vector<std::string>& names) {
  std::string typed;
  for (const std::string& name : names) typed += "\"" + name + "\" ";
  return [typed](HWND dialog) { TypeNames(dialog, typed); };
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

// The layout in 96-DPI pixels, scaled to `dpi`: the client area, then each
// control's place in it and the font it draws with.
struct Layout {
  SIZE client;
  struct Control {
    const char* name;
    RECT place;
    LOGFONTA font;
  };
  std::vector<Control> controls;
};

// Whether this run's Wine prefix lacks the form's face (no replacement for
// it): PENU_TEST_FONT=missing says so, and the form then draws with a
// Japanese UI font that the prefix has.
bool FaceMissing() {
  const char* font = std::getenv("PENU_TEST_FONT");
  return font && std::string(font) == "missing";
}

// The form's font at `dpi`: "ＭＳ Ｐゴシック" of 12 pixels at 96 DPI, or
// where that is missing "MS UI Gothic": the message font has no Japanese
// glyphs in the tests' prefix, and of Windows' Japanese UI faces the prefix
// maps that one.
LOGFONTA ExpectedFont(int dpi) {
  LOGFONTA font{};
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = SHIFTJIS_CHARSET;
  Ansi(FaceMissing() ? "MS UI Gothic" : "ＭＳ Ｐゴシック").copy(font.lfFaceName, sizeof font.lfFaceName - 1);
  font.lfHeight = -MulDiv(12, dpi, 96);
  font.lfWidth = 0;
  return font;
}

Layout ExpectedLayout(int dpi) {
  auto scale = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  const LOGFONTA font = ExpectedFont(dpi);
  Layout layout{{scale(126), scale(56)}, {}};
  const struct {
    const char* name;
    int left, top, width, height;
  } places[] = {{"Panel1", 4, 4, 117, 25}, {"lblCount", 8, 36, 49, 12}, {"btnSelect", 64, 32, 57, 20}};
  for (const auto& p : places) {
    layout.controls.push_back(
        {p.name, {scale(p.left), scale(p.top), scale(p.left + p.width), scale(p.top + p.height)}, font});
  }
  return layout;
}

Layout LayoutOf(const TForm1& form) {
  RECT client;
  GetClientRect(form.Handle(), &client);
  Layout layout{{client.right, client.bottom}, {}};
  const std::pair<const char*, HWND> controls[] = {
      {"Panel1", form.Panel1.Handle()}, {"lblCount", form.lblCount.Handle()}, {"btnSelect", form.btnSelect.Handle()}};
  for (const auto& [name, hwnd] : controls) {
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0)), sizeof font, &font);
    layout.controls.push_back({name, ClientRectOf(hwnd), font});
  }
  return layout;
}

// Where two layouts differ, one line each; empty when they are the same.
std::vector<std::string> Differences(const Layout& got, const Layout& expected) {
  std::vector<std::string> lines;
  auto rect = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  auto font = [](const LOGFONTA& f) {
    return std::to_string(f.lfHeight) + " w" + std::to_string(f.lfWidth) + " weight " + std::to_string(f.lfWeight) +
           " charset " + std::to_string(f.lfCharSet) + " " + Utf8(f.lfFaceName);
  };
  if (got.client.cx != expected.client.cx || got.client.cy != expected.client.cy) {
    lines.push_back("client " + std::to_string(got.client.cx) + "x" + std::to_string(got.client.cy) + ", not " +
                    std::to_string(expected.client.cx) + "x" + std::to_string(expected.client.cy));
  }
  for (size_t i = 0; i < expected.controls.size() && i < got.controls.size(); ++i) {
    const auto& g = got.controls[i];
    const auto& e = expected.controls[i];
    if (!EqualRect(&g.place, &e.place)) lines.push_back(std::string(e.name) + " at " + rect(g.place) + ", not " + rect(e.place));
    if (font(g.font) != font(e.font)) lines.push_back(std::string(e.name) + " font " + font(g.font) + ", not " + font(e.font));
  }
  return lines;
}

// The DPI the screen has in this run: the 144-DPI entry sets the Wine
// prefix's LogPixels and names it in PENU_TEST_DPI.
int TestDpi() {
  const char* dpi = std::getenv("PENU_TEST_DPI");
  return dpi ? std::atoi(dpi) : 96;
}

TEST_F(MainWindow, HasTheLayoutOfItsScreensDpi) {
  const int dpi = TestDpi();
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi) << "the screen has the DPI this run is for";
  LOGFONTA face{};
  face.lfCharSet = DEFAULT_CHARSET;
  Ansi("ＭＳ Ｐゴシック").copy(face.lfFaceName, sizeof face.lfFaceName - 1);
  bool installed = false;
  EnumFontFamiliesExA(
      screen, &face,
      [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&installed), 0);
  ASSERT_EQ(installed, !FaceMissing()) << "the prefix has the form's face, or lacks it, as this run is for";
  ReleaseDC(nullptr, screen);
  auto scale = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };

  HWND hwnd = form->Handle();
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, scale(126));
  EXPECT_EQ(client.bottom, scale(56));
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
    EXPECT_EQ(r.left, scale(c.place.left));
    EXPECT_EQ(r.top, scale(c.place.top));
    EXPECT_EQ(r.right, scale(c.place.right));
    EXPECT_EQ(r.bottom, scale(c.place.bottom));
    EXPECT_EQ(TextOf(c.control), c.caption);

    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(c.control, WM_GETFONT, 0, 0)), sizeof font, &font);
    const LOGFONTA expected = ExpectedFont(dpi);
    EXPECT_EQ(font.lfHeight, -scale(12));
    EXPECT_EQ(font.lfCharSet, expected.lfCharSet);
    EXPECT_EQ(Utf8(font.lfFaceName), Utf8(expected.lfFaceName));
  }
  EXPECT_TRUE(GetWindowLongA(form->lblCount.Handle(), GWL_STYLE) & SS_RIGHT);
  // The whole of it, as the test of a change of DPI compares it.
  EXPECT_EQ(Differences(LayoutOf(*form), ExpectedLayout(dpi)), Names{});

  // Tab order: the button, then the panel.
  EXPECT_EQ(GetWindow(hwnd, GW_CHILD), form->btnSelect.Handle());
  EXPECT_EQ(GetWindow(form->btnSelect.Handle(), GW_HWNDNEXT), form->Panel1.Handle());
  EXPECT_EQ(GetNextDlgTabItem(hwnd, nullptr, FALSE), form->btnSelect.Handle());
}

// The manifest declares awareness of each monitor's DPI, as Windows reads
// it: Windows then tells the window of a new DPI instead of stretching its
// picture. Older Windows read dpiAware alone.
TEST_F(MainWindow, DeclaresAwarenessOfTheDpiOfEachMonitor) {
  auto setting = [](const wchar_t* space, const wchar_t* name) {
    wchar_t value[128] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, nullptr, space, name, value, std::size(value), &written)) return std::wstring();
    return std::wstring(value);
  };
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
            L"PerMonitorV2, PerMonitor");
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true");
}

// Moved to a monitor of another DPI, the window is laid out as one started
// there (what the layout test checks in the run at that DPI), in the place
// Windows suggests; moved back, it is as it was.
TEST_F(MainWindow, LaysItselfOutAgainWhenItsDpiChanges) {
  const int dpi = TestDpi();
  const Layout started = LayoutOf(*form);
  HWND hwnd = form->Handle();
  auto moveTo = [&](int newDpi, POINT at) {
    SCOPED_TRACE("to " + std::to_string(newDpi) + " DPI");
    RECT place{0, 0, MulDiv(126, newDpi, 96), MulDiv(56, newDpi, 96)};
    AdjustWindowRectEx(&place, GetWindowLongA(hwnd, GWL_STYLE), FALSE, GetWindowLongA(hwnd, GWL_EXSTYLE));
    OffsetRect(&place, at.x - place.left, at.y - place.top);
    SendMessageA(hwnd, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&place));
    RECT window;
    GetWindowRect(hwnd, &window);
    EXPECT_TRUE(EqualRect(&window, &place)) << "the window takes the suggested place";
    EXPECT_EQ(form->Dpi(), newDpi);
  };
  // Up, from 96 to 144: under Wine the frame, and the least size of a
  // window, stay those of the screen's DPI, so a window of a lower DPI would
  // not fit them.
  const int other = dpi * 3 / 2;
  moveTo(other, {37, 41});
  EXPECT_EQ(Differences(LayoutOf(*form), ExpectedLayout(other)), Names{}) << "at " << other << " DPI";
  moveTo(dpi, {53, 29});
  EXPECT_EQ(Differences(LayoutOf(*form), started), Names{}) << "back at " << dpi << " DPI";
  const Layout back = LayoutOf(*form);
  for (size_t i = 0; i < back.controls.size(); ++i) {
    EXPECT_EQ(memcmp(&back.controls[i].font, &started.controls[i].font, sizeof(LOGFONTA)), 0)
        << back.controls[i].name << ": the font is the one it started with";
  }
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
    // An ASCII name, and ones whose second bytes in Shift-JIS are '\\' and '_'.
    const std::vector<std::string> files = {Patch("a" + tag + ".txt", "first"),
                                            Patch(Ansi("表") + tag + ".txt", "second"),
                                            Patch(Ansi("ダ") + "bmoc" + tag, "third")};
    HDROP drop = DropAt(files, place.at);
    EXPECT_EQ(Counter(), "3/3");
    EXPECT_EQ(ReadBytes(dir / ("a" + tag + ".txt")), "first");
    EXPECT_EQ(ReadBytes(dir / (Ansi("表") + tag + ".txt")), "second");
    EXPECT_EQ(ReadBytes(dir / (Ansi("ダ") + "bmoc" + tag)), "third");
    EXPECT_EQ(GlobalSize(drop), 0u) << "the drop is released";
  }
}

// Where no thread can start (Wine starts every thread it is asked for: the
// restore is made to meet the refusals), the window's thread does that work
// and the whole drop is restored, from the first start refused or a later.
TEST_F(MainWindow, RestoresADropWhereNoThreadCanStart) {
  const std::string large = Sample(9 << 20, false);
  for (size_t from : {1, 3}) {
    SCOPED_TRACE("refused from start " + std::to_string(from));
    const std::string tag = std::to_string(from);
    Names files = {Patch("large" + tag, large)};
    for (int i = 0; i < 5; ++i) files.push_back(Patch("small" + tag + "_" + std::to_string(i), "small " + tag));
    RefuseThreadStarts(from);
    Drop(files);
    RefuseThreadStarts(0);
    EXPECT_EQ(Counter(), "6/6");
    EXPECT_TRUE(ReadBytes(dir / ("large" + tag)) == large);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadBytes(dir / ("small" + tag + "_" + std::to_string(i))), "small " + tag);
  }
}

TEST_F(MainWindow, TakesADroppedNameWholePast260Bytes) {
  // About 300 bytes, yet well below MAX_PATH characters: a path Windows opens.
  std::string folder = dir.path();
  while (folder.size() < 270) {
    folder += "\\" + Ansi("長い名前のフォルダ");
    MakeDirectory(folder);
  }
  const std::string name = folder + "\\" + Ansi("長い名前のファイル") + ".dat";
  WriteBytes(name + "_bmoc", Deflate("long"));
  ASSERT_GE(name.size(), 290u);
  ASSERT_LT(Wide(name, CP_ACP).size(), 200u);
  BoxWatcher watcher(uiThread, {});
  HDROP drop = Drop({name + "_bmoc"});
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(Counter(), "1/1");
  EXPECT_EQ(ReadBytes(name), "long");
  EXPECT_EQ(GlobalSize(drop), 0u) << "the drop is released";
}

// This program is built twice: with the UTF-8 code page in its manifest and
// without; PENU_TEST_CODE_PAGE says which code page the build must get.
TEST_F(MainWindow, RunsUnderTheCodePageOfItsManifest) { EXPECT_EQ(GetACP(), static_cast<UINT>(PENU_TEST_CODE_PAGE)); }

TEST_F(MainWindow, RestoresTheNamesOfItsCodePageDroppedOrOpened) {
  const Names names = NamesOfTheCodePage();
  // Dropped, from a folder whose name ends like "あ".
  const std::string folder = dir / Ansi("フォルダあ");
  MakeDirectory(folder);
  Names dropped;
  Names expected;
  for (const std::string& name : names) {
    dropped.push_back(folder + "\\" + Ansi(name) + "_bmoc");
    WriteBytes(dropped.back(), Deflate("dropped " + name));
    expected.push_back(Ansi(name));
    expected.push_back(Ansi(name) + "_bmoc");
  }
  std::sort(expected.begin(), expected.end());
  BoxWatcher quiet(uiThread, {});
  HDROP drop = Drop(dropped);
  EXPECT_EQ(quiet.Finish(), Names{});
  EXPECT_EQ(Counter(), std::to_string(names.size()) + "/" + std::to_string(names.size()));
  EXPECT_EQ(ListDirectory(folder), expected);
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(folder + "\\" + Ansi(name)), "dropped " + name) << name;
  EXPECT_EQ(GlobalSize(drop), 0u);

  // Chosen in the Open dialog.
  Names typed;
  for (const std::string& name : names) typed.push_back(Patch(Ansi(name), "opened " + name).substr(dir.path().size() + 1));
  BoxWatcher watcher(uiThread, {{"", IDOK, TypeNames(typed), true}});
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(Counter(), std::to_string(names.size()) + "/" + std::to_string(names.size()));
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir / Ansi(name)), "opened " + name) << name;
}

// A name the code page cannot hold (café under code page 932) never becomes
// the look-alike that a best fit makes of it (cafe, another file): it is the
// open error, naming it with '?' for what cannot cross; a folder of it goes
// by its short name. Under UTF-8 both are restored as named.
TEST_F(MainWindow, NeverTakesANameTheCodePageCannotHoldForAnother) {
  const bool held = GetACP() == CP_UTF8;
  const std::wstring wideDir = Wide(dir.path(), CP_ACP);
  const std::wstring accented = wideDir + L"\\caf\u00e9.txt";
  WriteWide(accented + L"_bmoc", Deflate("accent"));
  Patch("cafe.txt", "plain");
  const std::wstring folder = wideDir + L"\\\ud55c\uad6d";  // 한국
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  WriteWide(folder + L"\\k.txt_bmoc", Deflate("inside"));
  const std::string cannotOpen = Ansi("ファイル ") + (dir / "caf?.txt_bmoc") + Ansi(" は開けません.");
  std::vector<ExpectedBox> errorBox;
  if (!held) errorBox.push_back({errorCaption, IDOK, nullptr});

  BoxWatcher inFolder(uiThread, {});
  SendMessageA(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({folder + L"\\k.txt_bmoc"}, {2, 52})), 0);
  EXPECT_EQ(inFolder.Finish(), Names{});
  EXPECT_EQ(Counter(), "1/1");
  EXPECT_EQ(ReadWide(folder + L"\\k.txt"), "inside");

  BoxWatcher dropped(uiThread, errorBox);
  SendMessageA(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({accented + L"_bmoc"}, {2, 52})), 0);
  EXPECT_EQ(dropped.Finish(), Names{});
  EXPECT_EQ(dropped.Texts(), held ? Names{} : Names{cannotOpen}) << "dropped";
  EXPECT_EQ(Counter(), held ? "1/1" : "0/1") << "dropped";
  EXPECT_EQ(ReadWide(accented), held ? "accent" : "<missing>") << "dropped";
  EXPECT_EQ(ReadBytes(dir / "cafe.txt"), "<missing>") << "dropped";
  DeleteFileW(accented.c_str());

  std::vector<ExpectedBox> script = {{"", IDOK,
                                      [](HWND dialog) {
                                        HWND combo = GetDlgItem(dialog, 0x47c);
                                        HWND inner = FindWindowExW(combo, nullptr, L"ComboBox", nullptr);
                                        HWND edit = FindWindowExW(inner ? inner : combo, nullptr, L"Edit", nullptr);
                                        SendMessageW(edit, WM_SETTEXT, 0,
                                                     reinterpret_cast<LPARAM>(L"caf\u00e9.txt_bmoc"));
                                      },
                                      true}};
  script.insert(script.end(), errorBox.begin(), errorBox.end());
  BoxWatcher opened(uiThread, script);
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(opened.Finish(), Names{});
  EXPECT_EQ(opened.Texts(), held ? Names{} : Names{cannotOpen}) << "opened";
  EXPECT_EQ(ReadWide(accented), held ? "accent" : "<missing>") << "opened";
  EXPECT_EQ(ReadBytes(dir / "cafe.txt"), "<missing>") << "opened";
}

// Every text the window and its boxes show reads as written, whatever the
// locale: nothing is lost crossing into the code page.
TEST_F(MainWindow, ShowsItsTextsWhole) {
  EXPECT_EQ(Utf8(TextOf(form->Handle())), "ぺぬ");
  EXPECT_EQ(Utf8(TextOf(form->Panel1.Handle())), "D&&D可");
  EXPECT_EQ(Utf8(TextOf(form->btnSelect.Handle())), "開く");
  EXPECT_EQ(Utf8(TextOf(form->lblCount.Handle())), "0/0");

  const std::string replaced = Patch("a", "new a");
  WriteBytes(dir / "a", "old a");
  const std::string missing = dir / "b_bmoc";
  std::string questionCaption, errorBoxCaption;
  BoxWatcher watcher(uiThread, {{"", IDNO, [&](HWND box) { questionCaption = Utf8(TextOf(box)); }},
                                {"", IDOK, [&](HWND box) { errorBoxCaption = Utf8(TextOf(box)); }}});
  HDROP drop = Drop({replaced, missing});
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(questionCaption, "上書き確認");
  EXPECT_EQ(errorBoxCaption, "ぺぬ");
  const Names texts = watcher.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Utf8(texts[0]), "\"savefile\"はすでにあるぽい\r\n上書きしてもおｋ？");
  EXPECT_EQ(Utf8(texts[1]), "ファイル " + Utf8(missing) + " は開けません.");
  EXPECT_EQ(Counter(), "1/2");
  EXPECT_EQ(GlobalSize(drop), 0u) << "the drop is released after an error too";
}

// The panel draws its caption as it reads, in its own font: not the bytes
// of the code page read as those of the font's character set.
TEST_F(MainWindow, DrawsThePanelCaptionAsItReads) {
  HWND panel = form->Panel1.Handle();
  RECT r;
  GetClientRect(panel, &r);
  const int width = r.right;
  const int height = r.bottom;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(panel);
  HDC memory = CreateCompatibleDC(screen);
  auto picture = [&](const std::function<void(HDC)>& draw) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw(memory);
    GdiFlush();
    // Inside the edge only.
    std::vector<uint32_t> inside;
    for (int y = 2; y < height - 2; ++y) {
      const auto* row = static_cast<const uint32_t*>(bits) + y * width;
      inside.insert(inside.end(), row + 2, row + width - 2);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    return inside;
  };
  RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  const auto drawn = picture([&](HDC dc) { BitBlt(dc, 0, 0, width, height, screen, 0, 0, SRCCOPY); });
  const auto expected = picture([&](HDC dc) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT box = r;
    DrawTextW(dc, L"D&D可", -1, &box, DT_NOPREFIX | DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
  });
  DeleteDC(memory);
  ReleaseDC(panel, screen);
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(drawn == expected) << "the panel does not read \"D&D可\"";
}

TEST_F(MainWindow, OpensTheFilesChosenInTheDialogInItsOrder) {
  const Names order = {"e.dat", "c.dat", "a.dat", "d.dat", "b.dat"};
  Names typed;
  for (const std::string& name : order) {
    Patch(name, "new " + name);
    WriteBytes(dir / name, "old");
    typed.push_back(name + "_bmoc");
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
  std::vector<ExpectedBox> script = {{"", IDOK, TypeNames(typed), true}};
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
  EXPECT_EQ(filters, 3);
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

// The dialog used again while the question is open chooses files of its own:
// the first list then goes on with exactly its own files.
TEST_F(MainWindow, OpeningAgainWhileTheQuestionIsOpenLeavesTheFirstListAsItWas) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Patch(name, std::string("new ") + name);
  WriteBytes(dir / "a", "old a");
  bool nestedDone = false;
  BoxWatcher watcher(
      uiThread, {{"", IDOK, TypeNames(Names{"a_bmoc", "b_bmoc", "c_bmoc"}), true},
                 {questionCaption, IDYES, [&](HWND question) {
                    PostMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
                    HWND dialog = nullptr;
                    if (!WaitFor([&] { return (dialog = FindBox(uiThread, true, "")) != nullptr; })) return;
                    TypeNames(dialog, "\"d_bmoc\" \"e_bmoc\"");
                    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
                    nestedDone = WaitFor([&] {
                      return ReadBytes(dir / "d") == "new d" && ReadBytes(dir / "e") == "new e" &&
                             TextOf(form->lblCount.Handle()) == "2/2";
                    });
                    EXPECT_TRUE(IsWindow(question)) << "the first question is still open";
                  }}});
  SendMessageA(form->btnSelect.Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(watcher.Finish(), Names{}) << "no file of the second choice is asked about again";
  EXPECT_TRUE(nestedDone) << "the second choice was restored while the question was open";
  for (const char* name : {"a", "b", "c", "d", "e"}) EXPECT_EQ(ReadBytes(dir / name), std::string("new ") + name);
  EXPECT_EQ(Counter(), "3/3");
}

TEST_F(MainWindow, GivesTheFocusBackToTheControlThatHadItWhenActivatedAgain) {
  HWND hwnd = form->Handle();
  SetActiveWindow(hwnd);
  EXPECT_EQ(GetFocus(), form->btnSelect.Handle()) << "the first in tab order, when none had it yet";
  // Any control, not only the first, gets the focus back.
  SetFocus(form->Panel1.Handle());
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 80, 40, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(other);
  SetActiveWindow(other);
  EXPECT_EQ(GetActiveWindow(), other);
  SetActiveWindow(hwnd);
  EXPECT_EQ(GetFocus(), form->Panel1.Handle());
  DestroyWindow(other);
}

// A 24-bit picture in memory with a DC to draw on it, rows bottom-up as a
// BMP file holds them.
class Picture {
 public:
  Picture(int width, int height) : width(width), height(height) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    info_.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(dc_, &info_, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Picture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  HDC Dc() const { return dc_; }
  int Stride() const { return (width * 3 + 3) & ~3; }
  COLORREF At(int x, int y) const {
    GdiFlush();
    const auto* p = static_cast<const unsigned char*>(bits_) + (height - 1 - y) * Stride() + x * 3;
    return RGB(p[2], p[1], p[0]);
  }
  // Where this picture differs from `part` laid on it at `at`, as "x,y"
  // of the first few; empty when it holds `part` there.
  Names Differences(POINT at, const Picture& part, RECT of = {0, 0, -1, -1}) const {
    if (of.right < 0) of = {0, 0, part.width, part.height};
    Names found;
    for (int y = of.top; y < of.bottom; ++y) {
      for (int x = of.left; x < of.right; ++x) {
        const int sx = at.x + x, sy = at.y + y;
        if (sx < 0 || sy < 0 || sx >= width || sy >= height || At(sx, sy) != part.At(x, y)) {
          if (found.size() < 5) found.push_back(std::to_string(x) + "," + std::to_string(y));
        }
      }
    }
    return found;
  }
  bool Save(const char* path) const {
    GdiFlush();
    const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    const BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(headers + Stride() * height), 0, 0, headers};
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info_.bmiHeader, sizeof info_.bmiHeader, 1, out);
    std::fwrite(bits_, 1, static_cast<size_t>(Stride() * height), out);
    return std::fclose(out) == 0;
  }

  const int width, height;

 private:
  BITMAPINFO info_{};
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

// `text` as a control draws it: in `font` and `color`, on `face`.
void DrawCaption(const Picture& picture, HFONT font, const wchar_t* text, UINT format, COLORREF face,
                 COLORREF color) {
  RECT r{0, 0, picture.width, picture.height};
  HBRUSH brush = CreateSolidBrush(face);
  FillRect(picture.Dc(), &r, brush);
  DeleteObject(brush);
  HGDIOBJ old = SelectObject(picture.Dc(), font);
  SetBkMode(picture.Dc(), TRANSPARENT);
  SetTextColor(picture.Dc(), color);
  DrawTextW(picture.Dc(), text, -1, &r, format);
  SelectObject(picture.Dc(), old);
}

// Takes a picture of the window, title bar included, and finds in it what
// each part of the window must show; keeps the picture for people to look at
// (PENU_SCREENSHOT names the file).
TEST_F(MainWindow, LooksAsDrawn) {
  HWND hwnd = form->Handle();
  SetForegroundWindow(hwnd);
  // Let the window take in what showing and activating it sent.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  // Draw the title bar as active now: Wine may not have got round to it.
  SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
  SendMessageA(hwnd, WM_NCPAINT, 1, 0);
  RECT r;
  GetWindowRect(hwnd, &r);
  Picture shot(r.right - r.left, r.bottom - r.top);
  // The window's own DC: what it drew, whatever lies on top.
  HDC window = GetWindowDC(hwnd);
  ASSERT_TRUE(BitBlt(shot.Dc(), 0, 0, shot.width, shot.height, window, 0, 0, SRCCOPY));
  ReleaseDC(hwnd, window);
  if (const char* path = std::getenv("PENU_SCREENSHOT")) {
    EXPECT_TRUE(shot.Save(path)) << path;
  }

  POINT client{0, 0};
  ClientToScreen(hwnd, &client);
  client.x -= r.left;
  client.y -= r.top;
  auto placeOf = [&](HWND control) {
    RECT place = ClientRectOf(control);
    OffsetRect(&place, client.x, client.y);
    return place;
  };
  // What each part must show; every caption is in the form's font.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);

  // The panel: its lowered bevel, and its caption centred inside.
  const RECT panel = placeOf(form->Panel1.Handle());
  Picture panelDrawn(panel.right - panel.left, panel.bottom - panel.top);
  DrawCaption(panelDrawn, form->Font(), L"D&D可", DT_NOPREFIX | DT_CENTER | DT_VCENTER | DT_SINGLELINE, face,
              text);
  RECT edge{0, 0, panelDrawn.width, panelDrawn.height};
  DrawEdge(panelDrawn.Dc(), &edge, BDR_SUNKENINNER, BF_RECT);
  EXPECT_EQ(shot.Differences({panel.left, panel.top}, panelDrawn), Names{}) << "the panel's bevel and caption";

  // The counter, "0/0" against its right edge.
  const RECT counter = placeOf(form->lblCount.Handle());
  Picture counterDrawn(counter.right - counter.left, counter.bottom - counter.top);
  DrawCaption(counterDrawn, form->Font(), L"0/0", DT_RIGHT | DT_WORDBREAK | DT_EXPANDTABS, face, text);
  EXPECT_EQ(shot.Differences({counter.left, counter.top}, counterDrawn), Names{}) << "the counter";

  // The button: a frame, and its caption centred in its font on its face
  // (the face and the frame are the visual style's: a pixel or so either way).
  const RECT button = placeOf(form->btnSelect.Handle());
  const int buttonWidth = button.right - button.left;
  const int buttonHeight = button.bottom - button.top;
  int framed = 0;
  for (int x = 0; x < buttonWidth; ++x) {
    framed += shot.At(button.left + x, button.top) != face;
    framed += shot.At(button.left + x, button.bottom - 1) != face;
  }
  EXPECT_GT(framed, buttonWidth) << "the button has a frame";
  const COLORREF buttonFace = shot.At(button.left + 2, (button.top + button.bottom) / 2);
  Picture captionDrawn(buttonWidth, buttonHeight);
  DrawCaption(captionDrawn, form->Font(), L"開く", DT_CENTER | DT_VCENTER | DT_SINGLELINE, buttonFace,
              GetSysColor(COLOR_BTNTEXT));
  RECT ink{buttonWidth, buttonHeight, 0, 0};
  for (int y = 0; y < buttonHeight; ++y) {
    for (int x = 0; x < buttonWidth; ++x) {
      if (captionDrawn.At(x, y) == buttonFace) continue;
      ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x + 1),
             std::max<LONG>(ink.bottom, y + 1)};
    }
  }
  ASSERT_LT(ink.left, ink.right) << "the caption draws";
  bool captionFound = false;
  for (int dy = -1; dy <= 1 && !captionFound; ++dy) {
    for (int dx = -1; dx <= 1 && !captionFound; ++dx) {
      captionFound = shot.Differences({button.left + dx, button.top + dy}, captionDrawn, ink).empty();
    }
  }
  EXPECT_TRUE(captionFound) << "the button shows \"開く\" in its font";

  // Nothing else in the client area: the button face colour everywhere else.
  RECT area;
  GetClientRect(hwnd, &area);
  OffsetRect(&area, client.x, client.y);
  int stray = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const POINT p{x, y};
      if (PtInRect(&panel, p) || PtInRect(&counter, p) || PtInRect(&button, p)) continue;
      stray += shot.At(x, y) != face;
    }
  }
  EXPECT_EQ(stray, 0) << "pixels of the background that are not its colour";

  // The title bar, above the client area inside the border, drawn active:
  // its colour fills most of what the icon, the title and the buttons leave.
  const COLORREF active[] = {GetSysColor(COLOR_ACTIVECAPTION), GetSysColor(COLOR_GRADIENTACTIVECAPTION)};
  int titleBar = 0, activeColoured = 0;
  for (int y = client.x; y < client.y; ++y) {
    for (int x = client.x; x < shot.width - client.x; ++x) {
      ++titleBar;
      const COLORREF c = shot.At(x, y);
      activeColoured += c == active[0] || c == active[1];
    }
  }
  EXPECT_GT(activeColoured * 3, titleBar) << "the title bar is drawn active";
}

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

// How the program is ended while the question is open, from the watcher thread.
void CloseTheWindow(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }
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
      const bool back = WaitFor([&] { return seen > i && focusIsOnTheButton(); }, 5000);
      focus.push_back(std::string(steps[i].name) + (back ? ": button" : ": elsewhere"));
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
  EXPECT_EQ(ReadBytes(dir / "old"), "old");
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

// ---- penu on a real Windows: the manifest's run level, drops from below an
// elevated window, the counter's whole text, the question beside the window,
// the font where its face is missing.

// Windows reads the manifest as running penu as invoked: without it a
// refused write under Program Files goes to the VirtualStore instead of
// failing.
TEST(Manifest, RunsAsInvoked) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  SIZE_T written = 0;
  // The process's own context, which its manifest made.
  ASSERT_TRUE(QueryActCtxW(0, nullptr, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                           &written))
      << GetLastError();
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(level.UiAccess, 0u);
}

// Notes what a form asks to let through, in place of the system's filter.
class RecordingFilter : public win::MessageFilter {
 public:
  RecordingFilter() { win::UseMessageFilter(this); }
  ~RecordingFilter() override { win::UseMessageFilter(nullptr); }
  bool Allow(HWND window, UINT message) override {
    allowed.push_back({window, message});
    return true;
  }
  std::vector<std::pair<HWND, UINT>> allowed;
};

// Run as administrator, the window takes Explorer's drops only if it lets
// their messages through (UIPI); Wine has no UIPI, so the calls are what
// can be seen here, not a real elevated drop.
TEST(Form, LetsTheShellsDropsThroughFromBelow) {
  std::vector<std::pair<HWND, UINT>> allowed;
  HWND window = nullptr;
  {
    RecordingFilter filter;
    TForm1 form;
    window = form.Handle();
    allowed = filter.allowed;
  }
  const std::vector<std::pair<HWND, UINT>> expected = {
      {window, WM_DROPFILES}, {window, WM_COPYDATA}, {window, 0x0049}};
  EXPECT_EQ(allowed, expected);
  // The system's own filter is found and takes the call.
  TForm1 form;
  EXPECT_TRUE(win::CurrentMessageFilter().Allow(form.Handle(), WM_DROPFILES));
}

// A picture of `window`, frame and all, as its own DC holds it now.
std::unique_ptr<Picture> Capture(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  auto shot = std::make_unique<Picture>(r.right - r.left, r.bottom - r.top);
  HDC dc = GetWindowDC(window);
  BitBlt(shot->Dc(), 0, 0, shot->width, shot->height, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  return shot;
}

// A picture of `window` drawn again whole.
std::unique_ptr<Picture> ShotOf(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  return Capture(window);
}

// What a window shows as it is, once the paints it waits for are done:
// nothing is drawn again that the program did not ask for.
std::unique_ptr<Picture> ShownOf(HWND window) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return Capture(window);
}

// A picture of the screen around two windows, each as its own DC holds it.
std::unique_ptr<Picture> ShotOfBoth(HWND first, HWND second) {
  RECT a, b, both;
  GetWindowRect(first, &a);
  GetWindowRect(second, &b);
  UnionRect(&both, &a, &b);
  auto shot = std::make_unique<Picture>(both.right - both.left, both.bottom - both.top);
  const RECT whole{0, 0, shot->width, shot->height};
  FillRect(shot->Dc(), &whole, GetSysColorBrush(COLOR_DESKTOP));
  for (HWND window : {first, second}) {
    RECT r;
    GetWindowRect(window, &r);
    const auto part = ShotOf(window);
    BitBlt(shot->Dc(), r.left - both.left, r.top - both.top, part->width, part->height, part->Dc(), 0, 0, SRCCOPY);
  }
  return shot;
}

// Keeps `shot` for people to look at, beside the window's screenshot
// (PENU_SCREENSHOT) with `suffix` in its name.
void KeepShot(const Picture& shot, const std::string& suffix) {
  const char* path = std::getenv("PENU_SCREENSHOT");
  if (!path) return;
  std::string name = path;
  const size_t dot = name.rfind('.');
  name.insert(dot == std::string::npos ? name.size() : dot, "-" + suffix);
  EXPECT_TRUE(shot.Save(name.c_str())) << name;
}

// Whether `text` in `font` takes at most `width` pixels on a line, as
// DrawText lays it out (a static control breaks or clips what does not).
bool FitsIn(const std::wstring& text, HFONT font, int width) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  DeleteDC(dc);
  return r.right - r.left <= width;
}

// A wide count takes the room left of the label, up to the panel's edge,
// and is drawn condensed at the form's height up to 100000/100000; only a
// wider one is drawn smaller too.
TEST_F(MainWindow, DrawsTheWholeCounterCondensedWhereItDoesNotFit) {
  const RECT place = ClientRectOf(form->lblCount.Handle());
  RECT widened = place;
  widened.left = form->Scale(4);
  LOGFONTW formFont{};
  GetObjectW(form->Font(), sizeof formFont, &formFont);
  // Longer and longer, and back to one that fits in the form's font.
  for (const char* text : {"0/0", "5/5", "100/100", "2000/2000", "10000/10000", "100000/100000", "1000000/1000000",
                           "5/5"}) {
    SCOPED_TRACE(text);
    const std::wstring wide = Wide(text, CP_ACP);
    form->lblCount.SetCaption(text);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(form->lblCount.Handle(), WM_GETFONT, 0, 0));
    const RECT now = ClientRectOf(form->lblCount.Handle());
    const bool fits = FitsIn(wide, form->Font(), place.right - place.left);
    EXPECT_TRUE(EqualRect(fits ? &place : &widened, &now)) << "the label's place, its right edge kept";
    const int width = now.right - now.left;
    const int height = now.bottom - now.top;
    EXPECT_TRUE(GetWindowLongA(form->lblCount.Handle(), GWL_STYLE) & SS_RIGHT);
    EXPECT_TRUE(FitsIn(wide, font, width)) << "the text fits";
    if (FitsIn(wide, form->Font(), width)) {
      EXPECT_EQ(font, form->Font()) << "the form's font, where the text fits in it";
    } else {
      LOGFONTW drawn{};
      GetObjectW(font, sizeof drawn, &drawn);
      EXPECT_EQ(std::wstring(drawn.lfFaceName), std::wstring(formFont.lfFaceName));
      EXPECT_GT(drawn.lfWidth, 0) << "condensed";
      if (wide.size() <= 13) {
        EXPECT_EQ(drawn.lfHeight, formFont.lfHeight) << "the form's height";
        LOGFONTW wider = drawn;
        wider.lfWidth += 1;
        HFONT next = CreateFontIndirectW(&wider);
        EXPECT_FALSE(FitsIn(wide, next, width)) << "the widest that fits";
        DeleteObject(next);
      } else {
        EXPECT_LT(-drawn.lfHeight, -formFont.lfHeight) << "smaller, past 100000/100000";
      }
    }
    // What is on the screen: the text right-aligned in the font it has, as
    // the new caption leaves it, and drawn again.
    const auto shown = ShownOf(form->Handle());
    const auto shot = ShotOf(form->Handle());
    POINT origin{0, 0};
    ClientToScreen(form->Handle(), &origin);
    RECT window;
    GetWindowRect(form->Handle(), &window);
    Picture expected(width, height);
    DrawCaption(expected, font, wide.c_str(), DT_RIGHT | DT_WORDBREAK | DT_EXPANDTABS, GetSysColor(COLOR_BTNFACE),
                GetSysColor(COLOR_WINDOWTEXT));
    const POINT at{origin.x - window.left + now.left, origin.y - window.top + now.top};
    EXPECT_EQ(shown->Differences(at, expected), Names{}) << "as the caption leaves it";
    EXPECT_EQ(shot->Differences(at, expected), Names{}) << "drawn again";
    std::string name = text;
    std::replace(name.begin(), name.end(), '/', '-');
    KeepShot(*shot, "counter-" + name);
  }
}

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
                                     if (c.below) KeepShot(*ShotOfBoth(hwnd, question), "question");
                                   }}});
    Drop({patch});
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(watcher.Texts(), Names{Ansi(texts::kOverwriteText)});
    EXPECT_TRUE(usable) << "no owner: the window stays usable";
    RECT overlap;
    EXPECT_FALSE(IntersectRect(&overlap, &box, &window)) << "the box does not cover the window";
    EXPECT_EQ(c.below ? box.top : box.bottom, c.below ? window.bottom : window.top);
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
  WriteBytes(cases[0].patch, Deflate("patch"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND focused = nullptr, expectedFocus = nullptr;
    // Enter on the box's focused button; the watcher's press after it finds the box gone.
    BoxWatcher watcher(uiThread, {{questionCaption, IDCANCEL, [&](HWND box) {
                                     expectedFocus = GetDlgItem(box, c.defaultButton);
                                     focused = FocusOf(uiThread);
                                     PostMessageA(focused, WM_KEYDOWN, VK_RETURN, 0x1C0001);
                                     PostMessageA(focused, WM_KEYUP, VK_RETURN, 0xC01C0001);
                                     WaitFor([&] { return !IsWindow(box); }, 5000);
                                   }}});
    Drop({c.patch});
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(focused, expectedFocus) << "the default button has the focus";
    EXPECT_EQ(ReadBytes(c.output), c.afterEnter);
    EXPECT_EQ(Counter(), "1/1");
  }
}

// ---- Long batches and the files given to penu.exe ----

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

// The open error's text about `path`, as the error box shows it.
std::string OpenError(const std::string& path) {
  std::string text = Ansi(texts::kCannotOpen);
  text.replace(text.find("%s"), 2, path);
  return text + ".";
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST_F(MainWindow, AnswersOthersDuringALongBatchAndShowsItsCounter) {
  // Some seconds of restoring.
  const Names files = SlowPatches(dir, 8);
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
  EXPECT_EQ(Counter(), "8/8");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadBytes(dir / ("s" + std::to_string(i))), "whole s" + std::to_string(i));
  ASSERT_GE(answers.size(), 8u) << "probes made during a batch of " << took << " ms";
  EXPECT_LT(*std::max_element(answers.begin(), answers.end()), 500u) << "the slowest answer, in ms";
  EXPECT_EQ(std::count(hung.begin(), hung.end(), true), 0) << "probes that found the window hung";
  EXPECT_GE(counters.size(), 3u) << "counter texts seen during the batch";
  EXPECT_TRUE(movedToAnotherDpi) << "the window took the place of its new DPI during the batch";
  EXPECT_EQ(form->Dpi(), TestDpi());
}

TEST_F(MainWindow, AFolderStandsForThePatchFilesUnderIt) {
  const std::string folder = dir / "patch";
  MakeDirectory(folder);
  MakeDirectory(folder + "\\sub");
  WriteBytes(folder + "\\b_bmoc", Deflate("b"));
  WriteBytes(folder + "\\sub\\c_bmoc", Deflate("c"));
  WriteBytes(folder + "\\notes.txt", "not a patch");
  const std::string first = Patch("a", "a");
  const std::string missing = dir / "missing_bmoc";
  BoxWatcher watcher(uiThread, {{errorCaption, IDOK, nullptr}});
  Drop({first, folder, missing});
  EXPECT_EQ(watcher.Finish(), Names{});
  EXPECT_EQ(watcher.Texts(), Names{OpenError(missing)});
  EXPECT_EQ(Counter(), "3/4") << "the folder's two patches, at its place, before the missing file";
  EXPECT_EQ(ReadBytes(folder + "\\b"), "b");
  EXPECT_EQ(ReadBytes(folder + "\\sub\\c"), "c");
  EXPECT_EQ(ListDirectory(folder), (Names{"b", "b_bmoc", "notes.txt", "sub"}));
}

// A patch set names its own folders: a folder named .._bmoc would become ..
// and the restore would write above the set. Dropped as a folder or as a
// file, it is the output's create error; the box keeps its text.
TEST_F(MainWindow, NeverWritesAboveADroppedSet) {
  MakeDirectory(dir / "startup");
  const std::string set = dir / "patch";
  MakeDirectory(set);
  std::string folder = set;
  for (const char* name : {".._bmoc", ".._bmoc", "startup"}) MakeDirectory(folder += std::string("\\") + name);
  const std::string evil = folder + "\\evil.bat_bmoc";
  WriteBytes(evil, Deflate("echo owned"));
  const std::string refused = About(texts::kCannotCreate, OutputPath(evil)) + ".";
  for (const std::string& dropped : {set, evil}) {
    SCOPED_TRACE(dropped);
    BoxWatcher watcher(uiThread, {{errorCaption, IDOK, nullptr}});
    Drop({dropped});
    EXPECT_EQ(watcher.Finish(), Names{});
    EXPECT_EQ(watcher.Texts(), Names{refused});
    EXPECT_EQ(Counter(), "0/1");
  }
  EXPECT_EQ(ListDirectory(dir / "startup"), Names{});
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
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    TempDir folder;
    const Names files = SlowPatches(folder, 4);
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
    for (int i = 0; i < 4; ++i) {
      const std::string name = "s" + std::to_string(i);
      if (!Exists(folder / name)) continue;
      EXPECT_EQ(ReadBytes(folder / name), "whole " + name);
      outputs.push_back(name);
    }
    EXPECT_LE(outputs.size(), 2u) << "no more files restored once it was asked to end";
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
