#include "win/Controls.h"

#include <algorithm>
#include <cwchar>

#include "base/Ansi.h"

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

void Control::Place() {
  SetWindowPos(hwnd_, nullptr, parent_->Scale(bounds_.left), parent_->Scale(bounds_.top),
               parent_->Scale(bounds_.width), parent_->Scale(bounds_.height), SWP_NOZORDER | SWP_NOACTIVATE);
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

void Label::Create(Form& parent, const Bounds& bounds, const std::string& caption) {
  Control::Create(parent, "STATIC", SS_RIGHT, bounds, caption);
}

void Label::SetFont(HFONT font, bool redraw) {
  formFont_ = font;
  Fit(redraw);
}

// The control has drawn the new text in the font it had: one that changes
// draws it again.
void Label::CaptionSet() { Fit(true); }

void Label::Fit(bool redraw) {
  if (!hwnd_ || !formFont_) return;
  RECT area;
  GetClientRect(hwnd_, &area);
  // The text as the control holds and draws it: in UTF-16.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  HDC dc = GetDC(hwnd_);
  const HGDIOBJ old = GetCurrentObject(dc, OBJ_FONT);
  auto width = [&](HFONT font) {
    SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  HFONT use = formFont_;
  HFONT made = nullptr;
  const int full = width(formFont_);
  if (full > area.right) {
    LOGFONTW font{};
    GetObjectW(formFont_, sizeof font, &font);
    const int sign = font.lfHeight < 0 ? -1 : 1;
    const int height = font.lfHeight * sign;
    LOGFONTW current{};
    if (smaller_) GetObjectW(smaller_, sizeof current, &current);
    // From the size the width suggests, down a pixel at a time: glyphs do
    // not shrink in proportion at small sizes.
    for (int h = std::min(height - 1, MulDiv(height, area.right, full) + 1); h >= 1; --h) {
      if (smaller_ && current.lfHeight == sign * h && !wcscmp(current.lfFaceName, font.lfFaceName)) {
        use = smaller_;
      } else {
        font.lfHeight = sign * h;
        font.lfWidth = 0;
        HFONT next = CreateFontIndirectW(&font);
        if (!next) break;
        if (made) DeleteObject(made);
        use = made = next;
      }
      if (width(use) <= area.right) break;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  if (reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0)) != use) {
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(use), redraw);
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
