/*
 * Fills Pictures from windows and from text, and saves them as files. Capture copies a window's DC
 * exactly as it stands. ShotOf first repaints the whole window with its frame. ShownOf first
 * dispatches waiting messages and completes only paints already due. ShotOfBoth lays two ShotOf
 * pictures on a desktop-coloured canvas sized to their union. KeepShot writes a picture beside the
 * path named by PENU_SCREENSHOT.
 */
#include "tests/app/Picture.h"

#include <gtest/gtest.h>

#include <cstdlib>

void DrawCaption(const Picture& picture, HFONT font, const wchar_t* text, UINT format, COLORREF face,
                 COLORREF color) {
  RECT r{0, 0, picture.width, picture.height};
  HBRUSH brush = CreateSolidBrush(face);
  FillRect(picture.Dc(), &r, brush);
  DeleteObject(brush);
  // The previous font is put back after drawing, so the picture's DC is left with the font it had
  // before.
  HGDIOBJ old = SelectObject(picture.Dc(), font);
  SetBkMode(picture.Dc(), TRANSPARENT);
  SetTextColor(picture.Dc(), color);
  DrawTextW(picture.Dc(), text, -1, &r, format);
  SelectObject(picture.Dc(), old);
}

std::unique_ptr<Picture> Capture(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  auto shot = std::make_unique<Picture>(r.right - r.left, r.bottom - r.top);
  HDC dc = GetWindowDC(window);
  BitBlt(shot->Dc(), 0, 0, shot->width, shot->height, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  return shot;
}

std::unique_ptr<Picture> ShotOf(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  return Capture(window);
}

std::unique_ptr<Picture> ShownOf(HWND window) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  // Without RDW_INVALIDATE only regions already invalid are painted, so the picture shows what the
  // program itself left to redraw, not a fresh paint.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return Capture(window);
}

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
    // Each part goes at its offset from the union's top-left: with windows whose left edges are
    // 100 and 250, the union's left is 100, so the second part lands at x 150.
    BitBlt(shot->Dc(), r.left - both.left, r.top - both.top, part->width, part->height, part->Dc(), 0, 0, SRCCOPY);
  }
  return shot;
}

void KeepShot(const Picture& shot, const std::string& suffix) {
  const char* path = std::getenv("PENU_SCREENSHOT");
  if (!path) return;
  std::string name = path;
  const size_t dot = name.rfind('.');
  // The suffix goes before the last dot: "shot.bmp" with "question" becomes "shot-question.bmp". A
  // path with no dot gets the suffix at its end.
  name.insert(dot == std::string::npos ? name.size() : dot, "-" + suffix);
  EXPECT_TRUE(shot.Save(name.c_str())) << name;
}
