#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/Taskbar.h"

namespace win {

// A place in 96-DPI pixels, as a layout is written; Form::Scale() maps it to the form's DPI.
struct Bounds {
  int left, top, width, height;
};

// Throws Error with the system's own text for GetLastError(), in the ANSI
// code page: for a window that could not be made.
[[noreturn]] void RaiseLastError();

struct FormFont {
  std::string face;  // UTF-8
  int height;        // character height in 96-DPI pixels
  BYTE charset;
  std::string text = {};  // UTF-8: what the window shows, whose glyphs the font must have
};

// A window message as a handler receives it; set `result` to answer it.
struct Message {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
};

// How a window lets messages from programs of a lower integrity level
// through: Windows throws them away (UIPI) before an elevated program's
// window sees them. Tests put their own in the system's place.
class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  // ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW); false where
  // it fails or Windows lacks it (before 7).
  virtual bool Allow(HWND window, UINT message) = 0;
};
// The filter forms use: the system's, or the one a test gave (null gives
// the system's back).
MessageFilter& CurrentMessageFilter();
void UseMessageFilter(MessageFilter* filter);

// The message that carries a shell drop's data to another process; the
// headers do not name it.
constexpr UINT kCopyGlobalData = 0x0049;

class Control;
class Button;

// A top-level window with a fixed single border, the system menu and a
// minimize box, centred on the desktop, the button-face colour behind it.
// Subclasses handle messages by overriding HandleMessage.
//
// The keyboard works as in a dialog: when the form becomes active the
// control that last had the focus gets it again (the first in tab order at
// first), and the focused push button is the default one, so Enter presses
// it as Space does. Closing the main form, or the end of the session,
// terminates the application.
//
// The form is laid out for the DPI of its monitor, and again, font and
// controls too, for each DPI Windows tells it of when it moves to another
// monitor (WM_DPICHANGED), taking the place Windows suggests.
//
// Its controls are value members of the subclass, so they go before this
// destructor runs, which destroys the window and whatever children are
// left. Once the first of them goes, the subclass is going: from then on no
// message reaches HandleMessage, not even those of the controls' own end.
class Form {
 public:
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form();

  HWND Handle() const { return hwnd_; }
  void Show();
  HFONT Font() const { return font_; }
  // The DPI the form is laid out for.
  int Dpi() const { return dpi_; }
  // `pixels` at 96 DPI scaled to the form's DPI.
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  // Lets the shell's drop messages through from programs of a lower
  // integrity level (Explorer, when this program runs as administrator).
  void LetShellDropsThrough();

  // The progress of a long task on the form's taskbar button: `completed`
  // of `total`, until it is cleared when the task ends.
  void ShowProgress(std::uint64_t completed, std::uint64_t total) { taskbar_.Show(completed, total); }
  void ClearProgress() { taskbar_.Clear(); }
  // Reaches the taskbar through `calls` from now on (the system's at first).
  void UseTaskbar(std::unique_ptr<TaskbarCalls> calls);

 protected:
  // Creates the window at once, so that controls can be placed on it.
  // Where the font's face is not installed (Windows of another language)
  // the form draws with the system's message font at the font's height;
  // where that lacks a glyph of the font's text, with the first of
  // Windows' Japanese UI fonts that has them all, else with the font that
  // Windows gives for the Shift-JIS character set, if it has them.
  // Throws Error if it cannot be created.
  Form(const char* className, const std::string& caption, int clientWidth, int clientHeight, const FormFont& font);

  // Every message of the window passes here; call Form::HandleMessage for
  // those not handled.
  virtual void HandleMessage(Message& message);

 private:
  friend class Control;
  friend class Button;
  // A new control's identifier, clear of IDOK and IDCANCEL, which the
  // dialog manager sends for Enter and Escape.
  int NewControlId() { return nextControlId_++; }
  void AddControl(Control* control);
  void AddButton(Button* button);
  // `control` is going, and the subclass with it: forgotten, and the
  // handler is let go.
  void ControlGoing(Control* control) noexcept;
  Button* ButtonOf(HWND hwnd) const;
  // The font at `dpi`; null if it cannot be made.
  HFONT MakeFont(int dpi) const;
  // Lays the form out for `dpi` in `place` (screen coordinates): the
  // controls, then their new font, then the window.
  void SetDpi(int dpi, const RECT& place);
  // Destroys the window, telling the handler nothing more.
  void Destroy() noexcept;
  // From now on the window's messages go to the default procedure.
  void LetHandlerGo() noexcept;
  // The window is gone, and its controls with it.
  void ForgetWindows() noexcept;
  // Focuses the last control that had the focus, else the first in tab
  // order; false when there is none.
  bool FocusControl() const;
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  int dpi_ = 96;
  // The font chosen, made at each DPI at its height in 96-DPI pixels.
  LOGFONTW fontChosen_{};
  int fontHeight_ = 0;
  HFONT font_ = nullptr;
  std::vector<Control*> controls_;
  std::vector<Button*> buttons_;
  int nextControlId_ = 100;
  // The control that had the focus when the form was last deactivated.
  HWND focused_ = nullptr;
  TaskbarProgress taskbar_{SystemTaskbar()};
};

}  // namespace win
