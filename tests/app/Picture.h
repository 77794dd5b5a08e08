#pragma once

// Pictures of windows as their DCs hold them, to compare with what each part
// must show, and to keep for people to look at.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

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
                 COLORREF color);

// A picture of `window`, frame and all, as its own DC holds it now.
std::unique_ptr<Picture> Capture(HWND window);

// A picture of `window` drawn again whole.
std::unique_ptr<Picture> ShotOf(HWND window);

// What a window shows as it is, once the paints it waits for are done:
// nothing is drawn again that the program did not ask for.
std::unique_ptr<Picture> ShownOf(HWND window);

// A picture of the screen around two windows, each as its own DC holds it.
std::unique_ptr<Picture> ShotOfBoth(HWND first, HWND second);

// Keeps `shot` for people to look at, beside the window's screenshot
// (PENU_SCREENSHOT) with `suffix` in its name.
void KeepShot(const Picture& shot, const std::string& suffix);
