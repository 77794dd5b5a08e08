#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win {

// A place in 96-DPI pixels, as a layout is written; Scale() maps it to the screen.
struct Bounds {
  int left, top, width, height;
};

// `pixels` at 96 DPI scaled to the screen's DPI.
int Scale(int pixels);

// Throws Error with the system's own text for GetLastError(), in the ANSI
// code page: for a window that could not be made.
[[noreturn]] void RaiseLastError();

struct FontSpec {
  std::string face;  // UTF-8
  int height;        // character height in 96-DPI pixels
  BYTE charset;
};

// A window message as a handler receives it; set `result` to answer it.
struct Message {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
};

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
class Form {
 public:
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form();

  HWND Handle() const { return hwnd_; }
  void Show();
  HFONT Font() const { return font_; }

 protected:
  // Creates the window at once, so that controls can be placed on it.
  // Throws Error if it cannot be created.
  Form(const char* className, const std::string& caption, int clientWidth, int clientHeight, const FontSpec& font);

  // Every message of the window passes here; call Form::HandleMessage for
  // those not handled.
  virtual void HandleMessage(Message& message);

 private:
  friend class Control;
  friend class Button;
  // A new control's identifier, clear of IDOK and IDCANCEL, which the
  // dialog manager sends for Enter and Escape.
  int NewControlId() { return nextControlId_++; }
  void AddButton(Button* button);
  Button* ButtonOf(HWND hwnd) const;
  // Focuses the last control that had the focus, else the first in tab
  // order; false when there is none.
  bool FocusControl() const;
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<Button*> buttons_;
  int nextControlId_ = 100;
  // The control that had the focus when the form was last deactivated.
  HWND focused_ = nullptr;
};

}  // namespace win
