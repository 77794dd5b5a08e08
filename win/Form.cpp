#include "win/Form.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/Ansi.h"
#include "base/Ansi_win.h"
#include "base/Error.h"
#include "win/Application.h"
#include "win/Controls.h"

namespace win {

namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// A function of user32 that older Windows lack, or null.
template <class Function>
Function User32(const char* name) {
  // Through a function type of no parameters: GCC warns of the direct cast.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// The DPI of the monitor the window is on, where Windows tells it (10
// version 1607 and later); else the screen's, which every monitor has there.
int WindowDpi(HWND hwnd) {
  static const auto getDpiForWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The window rectangle around `client` with the title bar and border of
// `dpi`, where Windows knows them per DPI (10 version 1607 and later).
void AdjustFrame(RECT& client, int dpi) {
  static const auto adjustForDpi =
      User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!adjustForDpi || !adjustForDpi(&client, kStyle, FALSE, kExStyle, static_cast<UINT>(dpi))) {
    AdjustWindowRectEx(&client, kStyle, FALSE, kExStyle);
  }
}

class SystemMessageFilter : public MessageFilter {
 public:
  bool Allow(HWND window, UINT message) override {
    static const auto change =
        User32<BOOL(WINAPI*)(HWND, UINT, DWORD, CHANGEFILTERSTRUCT*)>("ChangeWindowMessageFilterEx");
    return change && change(window, message, MSGFLT_ALLOW, nullptr);
  }
};

SystemMessageFilter systemMessageFilter;
MessageFilter* messageFilter = &systemMessageFilter;

int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// Whether a font family of this face is installed, of any character set.
// In UTF-16: the code page of another language holds no Japanese name.
bool FaceInstalled(const std::wstring& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Whether the font that Windows gives for `font` has a glyph of every
// character of `text`: one that lacks them draws boxes, and a font
// Windows links in for them is not drawn on every Windows.
bool HasGlyphs(const LOGFONTW& font, const std::wstring& text) {
  HFONT made = CreateFontIndirectW(&font);
  if (!made) return false;
  HDC screen = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(screen, made);
  std::vector<WORD> glyphs(text.size() + 1);
  const DWORD got = GetGlyphIndicesW(screen, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                     GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  DeleteObject(made);
  if (got == GDI_ERROR || got != text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (glyphs[i] == 0xFFFF) return false;
  }
  return true;
}

// Gathers the faces of proportional, horizontal fonts into the vector at `found`.
int CALLBACK AddProportionalFace(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD, LPARAM found) {
  // The bit set means variable pitch; '@' names a font for vertical text.
  if ((metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) && font->lfFaceName[0] != L'@') {
    reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(font->lfFaceName);
  }
  return 1;
}

// The faces of proportional, horizontal fonts of `charset`, as Windows lists them.
std::vector<std::wstring> ProportionalFaces(BYTE charset) {
  LOGFONTW wanted{};
  wanted.lfCharSet = charset;
  std::vector<std::wstring> faces;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, AddProportionalFace, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, screen);
  return faces;
}

// The system's font of message boxes at `dpi`, where Windows gives it per
// DPI (10 version 1607 and later); else the screen's.
LOGFONTW MessageFont(int dpi) {
  static const auto forDpi = User32<BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT)>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!forDpi || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  }
  return metrics.lfMessageFont;
}

// The font the form draws `wanted`'s text with (see the constructor), its
// height left to be set.
LOGFONTW ChooseFont(const FormFont& wanted) {
  const std::wstring text = Wide(Ansi(wanted.text));
  auto named = [](const std::wstring& face, BYTE charset) {
    LOGFONTW font{};
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = charset;
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return font;
  };
  const std::wstring face = Wide(Ansi(wanted.face));
  LOGFONTW chosen = named(face, wanted.charset);
  if (!FaceInstalled(face)) {
    chosen = MessageFont(96);
    chosen.lfHeight = -12;
    chosen.lfWidth = 0;
  }
  if (text.empty() || HasGlyphs(chosen, text)) return chosen;
  // The newest first; MS PGothic is the usual face under its English name.
  for (const wchar_t* japanese : {L"MS PGothic", L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic"}) {
    const LOGFONTW font = named(japanese, SHIFTJIS_CHARSET);
    if (FaceInstalled(japanese) && HasGlyphs(font, text)) return font;
  }
  // Any font of the Shift-JIS character set: a proportional one first, as
  // the usual face is, then what Windows gives for the character set.
  for (const std::wstring& japanese : ProportionalFaces(SHIFTJIS_CHARSET)) {
    const LOGFONTW font = named(japanese, SHIFTJIS_CHARSET);
    if (HasGlyphs(font, text)) return font;
  }
  const LOGFONTW byCharset = named(L"", SHIFTJIS_CHARSET);
  return HasGlyphs(byCharset, text) ? byCharset : chosen;
}

}  // namespace

MessageFilter& CurrentMessageFilter() { return *messageFilter; }

void UseMessageFilter(MessageFilter* filter) { messageFilter = filter ? filter : &systemMessageFilter; }

void RaiseLastError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length ? std::string(text, length) : std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  throw Error(message);
}

Form::Form(const char* className, const std::string& caption, int clientWidth, int clientHeight,
           const FormFont& font) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  if (!GetClassInfoExA(instance, className, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MAINICON");
    wc.hIconSm = static_cast<HICON>(LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
  }

  // Nothing may throw once the window exists: this destructor would not run to destroy it.
  const std::string text = Ansi(caption);
  fontChosen_ = ChooseFont(font);
  fontHeight_ = font.height;
  // Made first and placed once its DPI is known: the DPI is its monitor's.
  if (!CreateWindowExA(kExStyle, className, text.c_str(), kStyle, 0, 0, 0, 0, nullptr, nullptr, instance, this)) {
    RaiseLastError();
  }
  dpi_ = WindowDpi(hwnd_);
  font_ = MakeFont(dpi_);
  taskbar_.Attach(hwnd_);
  RECT frame{0, 0, Scale(clientWidth), Scale(clientHeight)};
  AdjustFrame(frame, dpi_);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(hwnd_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Form::~Form() {
  Destroy();
  if (font_) DeleteObject(font_);
}

void Form::Destroy() noexcept {
  if (!hwnd_) return;
  HWND hwnd = hwnd_;
  LetHandlerGo();
  ForgetWindows();
  DestroyWindow(hwnd);
}

void Form::LetHandlerGo() noexcept {
  // The subclass's members are going, or gone.
  if (hwnd_) SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
}

void Form::ForgetWindows() noexcept {
  hwnd_ = nullptr;
  for (Control* control : controls_) control->hwnd_ = nullptr;
}

HFONT Form::MakeFont(int dpi) const {
  LOGFONTW font = fontChosen_;
  font.lfHeight = -MulDiv(fontHeight_, dpi, 96);
  font.lfWidth = 0;
  return CreateFontIndirectW(&font);
}

void Form::SetDpi(int dpi, const RECT& place) {
  HFONT font = MakeFont(dpi);
  if (font) {
    dpi_ = dpi;
    for (Control* control : controls_) {
      control->Place();
      control->SetFont(font, true);
    }
    // Freed once no control draws with it.
    if (font_) DeleteObject(font_);
    font_ = font;
  }
  SetWindowPos(hwnd_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::LetShellDropsThrough() {
  for (UINT message : {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA), kCopyGlobalData}) {
    CurrentMessageFilter().Allow(hwnd_, message);
  }
}

void Form::UseTaskbar(std::unique_ptr<TaskbarCalls> calls) {
  taskbar_ = TaskbarProgress(std::move(calls));
  taskbar_.Attach(hwnd_);
}

void Form::Show() {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

void Form::AddControl(Control* control) { controls_.push_back(control); }

void Form::AddButton(Button* button) { buttons_.push_back(button); }

void Form::ControlGoing(Control* control) noexcept {
  LetHandlerGo();
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), control), buttons_.end());
}

Button* Form::ButtonOf(HWND hwnd) const {
  for (Button* button : buttons_) {
    if (button->Handle() == hwnd) return button;
  }
  return nullptr;
}

bool Form::FocusControl() const {
  HWND target = focused_ && IsChild(hwnd_, focused_) ? focused_ : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (!target || !IsChild(hwnd_, target)) return false;
  SetFocus(target);
  return true;
}

void Form::HandleMessage(Message& m) {
  if (m.msg == TaskbarButtonCreatedMessage() && m.msg != 0) taskbar_.ButtonCreated();
  switch (m.msg) {
    case WM_COMMAND:
      if (Button* button = ButtonOf(reinterpret_cast<HWND>(m.lParam))) {
        switch (HIWORD(m.wParam)) {
          // The buttons notify of double clicks and focus; a double click is
          // two clicks, as without the notifications.
          case BN_CLICKED:
          case BN_DOUBLECLICKED:
            if (button->OnClick) button->OnClick();
            break;
          case BN_SETFOCUS:
            SendMessageA(button->Handle(), BM_SETSTYLE, BS_DEFPUSHBUTTON | BS_NOTIFY, TRUE);
            break;
          case BN_KILLFOCUS:
            SendMessageA(button->Handle(), BM_SETSTYLE, BS_PUSHBUTTON | BS_NOTIFY, TRUE);
            break;
        }
        m.result = 0;
        return;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(m.wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) focused_ = focus;
      } else if (!HIWORD(m.wParam) && FocusControl()) {
        // Not minimized: the focus went to a control, never to the form itself.
        m.result = 0;
        return;
      }
      break;
    case WM_SETFOCUS:
      // Back from minimized, or given the focus by someone else.
      if (FocusControl()) {
        m.result = 0;
        return;
      }
      break;
    case WM_DPICHANGED:
      // Moved to a monitor of another DPI: the suggested place keeps it
      // where it was, at the size of the new DPI.
      SetDpi(HIWORD(m.wParam), *reinterpret_cast<const RECT*>(m.lParam));
      m.result = 0;
      return;
    case WM_ENDSESSION:
      // Windows may end the process once this returns: stop as on closing.
      if (m.wParam && App.MainForm() == this) App.Terminate();
      m.result = 0;
      return;
    case WM_DESTROY:
      if (App.MainForm() == this) App.Terminate();
      break;
  }
  m.result = DefWindowProcA(hwnd_, m.msg, m.wParam, m.lParam);
}

LRESULT CALLBACK Form::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    form->ForgetWindows();
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  return App.Guard([&] {
    Message message{msg, wParam, lParam, 0};
    form->HandleMessage(message);
    return message.result;
  });
}

}  // namespace win
