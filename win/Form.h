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
  Form(const char* className, const std::string& caption, int clientWidth, int clientHeight, const FontSpec& font);

  // Every message of the window passes here; call Form::HandleMessage for
  // those not handled.
  virtual void HandleMessage(Message& message);

 private:
  friend class Button;
  void AddButton(Button* button);
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<Button*> buttons_;
};

}  // namespace win
