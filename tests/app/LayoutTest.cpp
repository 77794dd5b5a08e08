// The window as it is laid out and drawn: its layout at the screen's DPI and
// after a change of DPI, its texts, its pictures, and the focus it keeps.
#include "tests/app/Fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "tests/app/Boxes.h"
#include "tests/app/Picture.h"

namespace {

// ANSI text as it reads, in UTF-8: what was lost crossing into the code page shows.
std::string Utf8(const std::string& ansi) {
  const std::wstring wide = Wide(ansi, CP_ACP);
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                      utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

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

}  // namespace
