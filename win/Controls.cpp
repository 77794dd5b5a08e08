#include "win/Controls.h"

#include "base/Ansi.h"

namespace win {

Control::~Control() {
  // The form's members are going: its window goes now, this one with it.
  if (parent_) parent_->Destroy();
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
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(parent.Font()), FALSE);
}

void Control::Place() {
  SetWindowPos(hwnd_, nullptr, parent_->Scale(bounds_.left), parent_->Scale(bounds_.top),
               parent_->Scale(bounds_.width), parent_->Scale(bounds_.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::SetCaption(const std::string& utf8) {
  const std::string text = Ansi(utf8);
  SetWindowTextA(hwnd_, text.c_str());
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

void Label::Create(Form& parent, const Bounds& bounds, const std::string& caption) {
  Control::Create(parent, "STATIC", SS_RIGHT, bounds, caption);
}

void Button::Create(Form& parent, const Bounds& bounds, const std::string& caption) {
  // BS_NOTIFY: the form learns of the focus, to make this the default button.
  Control::Create(parent, "BUTTON", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, bounds, caption);
  parent.AddButton(this);
}

}  // namespace win
