#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace win {

class Form;

// The program's one application object: its title, its main window, its
// message loop, and the one place where exceptions are shown to the user.
class Application {
 public:
  // Loads the common controls the manifest asks for.
  void Initialize();

  // The title (UTF-8) that captions every error box.
  void SetTitle(const std::string& utf8);

  // Creates the form; the first one created becomes the main window.
  template <class T>
  void CreateForm(T*& form) {
    form = nullptr;
    Guard([&] {
      form = new T();
      if (!mainForm_) mainForm_ = form;
      return LRESULT{0};
    });
  }
  Form* MainForm() const { return mainForm_; }

  // Shows the main window and handles messages until it is closed.
  void Run();

  // Runs `body`, showing any exception it throws in the error box, so that no
  // exception crosses a window procedure. Returns `body`'s result, else 0.
  LRESULT Guard(const std::function<LRESULT()>& body) noexcept;

  // The error box: `message` with a full stop appended, an error icon and OK,
  // captioned with the title, modal to the whole application.
  void ShowException(const std::exception& e) noexcept;

  // What the error box says when memory runs out (UTF-8).
  void SetOutOfMemoryText(const std::string& utf8);

 private:
  std::string title_;
  std::string outOfMemory_ = "out of memory";
  Form* mainForm_ = nullptr;
};

extern Application App;

}  // namespace win
