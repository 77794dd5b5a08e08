#include "win/Controls.h"

#include <algorithm>

#include "base/Ansi.h"
#include "base/Ansi_win.h"

namespace win {

Control::~Control() {
  if (parent_) parent_->ControlGoing(this);
  if (hwnd_) DestroyWindow(hwnd_);
}

void Control::Create(Form& parent, const char* className, DWORD style, const Bounds& bounds,
                     const std::string& caption) {
  const std::string text = Ansi(caption);
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.NewControlId()));
  parent.AddControl(this);
  parent_ = &parent;
  bounds_ = bounds;
  hwnd_ = CreateWindowExA(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, parent.Scale(bounds.left),
                          parent.Scale(bounds.top), parent.Scale(bounds.width), parent.Scale(bounds.height),
                          parent.Handle(), id, GetModuleHandleA(nullptr), nullptr);
  if (!hwnd_) RaiseLastError();
  SetFont(parent.Font(), false);
}

void Control::SetFont(HFONT font, bool redraw) {
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

int Control::Scale(int pixels) const { return parent_->Scale(pixels); }

RECT Control::Scaled() const {
  const int left = Scale(bounds_.left);
  const int top = Scale(bounds_.top);
  return {left, top, left + Scale(bounds_.width), top + Scale(bounds_.height)};
}

void Control::Place() {
  const RECT place = Scaled();
  SetWindowPos(hwnd_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::SetCaption(const std::string& utf8) {
  const std::string text = Ansi(utf8);
  SetWindowTextA(hwnd_, text.c_str());
  CaptionSet();
  // Paint now: a long batch shows its progress file by file without
  // handling any other message in between.
  UpdateWindow(hwnd_);
}

std::string Control::Caption() const {
  std::string text(static_cast<size_t>(GetWindowTextLengthA(hwnd_)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Panel::Create(Form& parent, const Bounds& bounds, const std::string& caption) {
  static const char kClass[] = "TPanel";
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  if (!GetClassInfoExA(instance, kClass, &wc)) {
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    RegisterClassExA(&wc);
  }
  Control::Create(parent, kClass, 0, bounds, caption);
}

LRESULT CALLBACK Panel::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFONT:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, BDR_SUNKENINNER, BF_RECT);
      char text[256];
      const int length = GetWindowTextA(hwnd, text, sizeof text);
      // DrawTextA would read the bytes in the code page of the font's character
      // set, not the active one: under UTF-8 a Shift-JIS font garbles them.
      wchar_t wide[256];
      const int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, wide, 256);
      HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      DrawTextW(dc, wide, wideLength, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, oldFont);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

Label::~Label() {
  // Not drawn with a font that is gone, in the moment until the form's window goes.
  if (hwnd_ && smaller_) SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  if (smaller_) DeleteObject(smaller_);
}

void Label::Create(Form& parent, const Bounds& bounds, const std::string& caption, int room,
                   const std::string& widest) {
  room_ = room;
  widest_ = Wide(Ansi(widest));
  Control::Create(parent, "STATIC", SS_RIGHT, bounds, caption);
}

void Label::SetFont(HFONT font, bool redraw) {
  formFont_ = font;
  narrowest_ = 0;
  Fit(redraw);
}

// The control has drawn the new text in the font it had: one that changes
// draws it again.
void Label::CaptionSet() { Fit(true); }

void Label::Fit(bool redraw) {
  if (!hwnd_ || !formFont_) return;
  // The text as the control holds and draws it: in UTF-16.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  HDC dc = GetDC(hwnd_);
  const HGDIOBJ old = GetCurrentObject(dc, OBJ_FONT);
  auto width = [&](HFONT font, const std::wstring& s) {
    SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size);
    return static_cast<int>(size.cx);
  };
  RECT place = Scaled();
  HFONT use = formFont_;
  HFONT made = nullptr;
  const int full = width(formFont_, text);
  if (full > place.right - place.left) {
    place.left -= Scale(room_);
    const int room = place.right - place.left;
    if (full > room) {
      LOGFONTW base{};
      GetObjectW(formFont_, sizeof base, &base);
      TEXTMETRICW metrics{};
      SelectObject(dc, formFont_);
      GetTextMetricsW(dc, &metrics);
      const int average = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
      LOGFONTW current{};
      if (smaller_) GetObjectW(smaller_, sizeof current, &current);
      // The form's font at `height` (its sign kept) and `narrow` wide; the
      // one the label has where it is that.
      auto font = [&](int height, int narrow) -> HFONT {
        if (smaller_ && current.lfHeight == height && current.lfWidth == narrow) return smaller_;
        LOGFONTW wanted = base;
        wanted.lfHeight = height;
        wanted.lfWidth = narrow;
        HFONT next = CreateFontIndirectW(&wanted);
        if (!next) return nullptr;
        if (made) DeleteObject(made);
        return made = next;
      };
      // The widest that fits of `s` in the form's height, from the width the
      // measure suggests down a step at a time (glyphs do not narrow in
      // proportion) to `lowest`; 0 where none fits.
      auto narrowed = [&](const std::wstring& s, int lowest) {
        const int start = std::max(lowest, std::min(average - 1, MulDiv(average, room, width(formFont_, s)) + 1));
        for (int narrow = start; narrow >= lowest; --narrow) {
          const HFONT next = font(base.lfHeight, narrow);
          if (!next) break;
          if (width(next, s) <= room) {
            use = next;
            return narrow;
          }
        }
        return 0;
      };
      if (!narrowest_) {
        narrowest_ = widest_.empty() ? average : narrowed(widest_, 1);
        if (!narrowest_) narrowest_ = 1;
        use = formFont_;
      }
      if (!narrowed(text, narrowest_)) {
        // Wider than the widest: smaller too, as narrow for its height.
        const int sign = base.lfHeight < 0 ? -1 : 1;
        const int height = base.lfHeight * sign;
        for (int h = height - 1; h >= 1; --h) {
          const HFONT next = font(sign * h, std::max(1, MulDiv(narrowest_, h, height)));
          if (!next) break;
          use = next;
          if (width(next, text) <= room) break;
        }
      }
    }
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  if (reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0)) != use) {
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(use), redraw);
  }
  RECT now;
  GetWindowRect(hwnd_, &now);
  MapWindowPoints(nullptr, GetParent(hwnd_), reinterpret_cast<POINT*>(&now), 2);
  if (!EqualRect(&now, &place)) {
    SetWindowPos(hwnd_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    // Now, as the caption is: the strip a narrower label leaves is the form's.
    if (redraw) UpdateWindow(GetParent(hwnd_));
  }
  // Whatever the label no longer draws with goes.
  if (smaller_ && smaller_ != use) DeleteObject(smaller_);
  if (made && made != use) DeleteObject(made);
  smaller_ = use == formFont_ ? nullptr : use;
}

void Button::Create(Form& parent, const Bounds& bounds, const std::string& caption) {
  // BS_NOTIFY: the form learns of the focus, to make this the default button.
  Control::Create(parent, "BUTTON", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, bounds, caption);
  parent.AddButton(this);
}

}  // namespace win
