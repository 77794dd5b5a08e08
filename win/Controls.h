#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "win/Form.h"

namespace win {

// A child window of a form, a value member of it: created in tab order,
// placed in 96-DPI pixels scaled to the form's DPI, and gone with the form.
// Its destructor destroys its own window, where the form's has not taken it
// along, and tells the form it goes (see Form).
class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  HWND Handle() const { return hwnd_; }
  // The caption, UTF-8 in; it is shown at once.
  void SetCaption(const std::string& utf8);
  // The caption as the window holds it, in the ANSI code page.
  std::string Caption() const;

 protected:
  Control() = default;
  // Throws Error if the window cannot be made.
  void Create(Form& parent, const char* className, DWORD style, const Bounds& bounds, const std::string& caption);

  // `pixels` at 96 DPI scaled to the form's DPI.
  int Scale(int pixels) const;
  // The bounds at the form's DPI, as Create and a DPI change place the window.
  RECT Scaled() const;

  HWND hwnd_ = nullptr;

 private:
  friend class Form;
  // Moves the window to its bounds at the form's DPI.
  void Place();
  // The form's font, when the control is made and when the DPI changes.
  virtual void SetFont(HFONT font, bool redraw);
  // The caption was set.
  virtual void CaptionSet() {}

  Form* parent_ = nullptr;
  Bounds bounds_{};
};

// A flat area with a centred caption and a lowered inner bevel. "&&" in the
// caption draws as one "&".
class Panel : public Control {
 public:
  Panel() = default;
  void Create(Form& parent, const Bounds& bounds, const std::string& caption);

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Right-aligned text of a fixed height. A caption too wide for its bounds
// takes the room left of them too, the right edge where it was, and is
// drawn condensed: the form's font at its height, narrower (lfWidth) as far
// as it must, down to the narrowness at which `widest` fits that room. Only
// a caption wider still is drawn smaller too.
class Label : public Control {
 public:
  Label() = default;
  ~Label() override;
  // `room`: 96-DPI pixels left of `bounds` that a wide caption may take.
  void Create(Form& parent, const Bounds& bounds, const std::string& caption, int room = 0,
              const std::string& widest = "");

 private:
  void SetFont(HFONT font, bool redraw) override;
  void CaptionSet() override;
  // Places the label and draws the caption in the form's font, or the
  // narrower or smaller one it needs.
  void Fit(bool redraw);

  int room_ = 0;
  std::wstring widest_;
  HFONT formFont_ = nullptr;
  // The narrowest lfWidth at the form's font's height; 0 until it is known
  // for the form's font.
  int narrowest_ = 0;
  // The narrower or smaller font, owned; null while the form's fits.
  HFONT smaller_ = nullptr;
};

// A push button; OnClick runs when it is clicked.
class Button : public Control {
 public:
  Button() = default;
  void Create(Form& parent, const Bounds& bounds, const std::string& caption);
  std::function<void()> OnClick;
};

}  // namespace win
