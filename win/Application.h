#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/Error.h"
#include "win/Form.h"

namespace win {

// The program's one application object: its title, its forms, its message
// loop, and the one place where exceptions are shown to the user.
class Application {
 public:
  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // Loads the common controls the manifest asks for.
  void Initialize();

  // The title (UTF-8) that captions every error box.
  void SetTitle(const std::string& utf8);

  // Creates a form that the application then owns; the first one created
  // becomes the main window. A form that cannot be created is shown in the
  // error box and `form` stays null.
  template <class T>
  void CreateForm(T*& form) {
    form = nullptr;
    Guard([&] {
      forms_.reserve(forms_.size() + 1);
      forms_.push_back(std::make_unique<T>());
      form = static_cast<T*>(forms_.back().get());
      if (!mainForm_) mainForm_ = form;
      return LRESULT{0};
    });
  }
  Form* MainForm() const { return mainForm_; }

  // Shows the main window and handles messages until it is closed. Then the
  // forms are deleted and the application is as it was before the first
  // one. Returns the exit code; 1 when there was no main window to show.
  int Run();

  // The program is ending (its main window was closed or destroyed, or the
  // session ends): every running batch is to stop, and no error is shown
  // any more; the message loop ends (with code 0) when it next looks. Cleared
  // when Run returns.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Runs `task`, a long piece of work on the window's thread (a batch), and
  // shows what it throws as Guard does. A task that calls ProcessMessages
  // between its steps keeps the window alive; a task that a message handled
  // there starts (a drop, a click) does not run inside it but waits, and
  // those that waited run in turn once it has ended, unless the program is
  // ending. Started from anywhere else (a box the task has open), a task
  // runs at once, inside the other.
  void RunTask(std::function<void()> task);

  // Between the steps of a task: handles the messages that wait (painting,
  // answering Windows and other programs, closing the window), at most every
  // kPumpInterval milliseconds. A WM_QUIT met here ends the program as
  // Terminate does and is posted again for the message loop.
  void ProcessMessages();
  static constexpr DWORD kPumpInterval = 30;

  // Runs `body`, showing any exception it throws in the error box, so that no
  // exception crosses a window procedure; Stopped ends it quietly. Returns
  // `body`'s result, else 0.
  template <class Body>
  LRESULT Guard(Body&& body) noexcept {
    try {
      return body();
    } catch (const Stopped&) {
    } catch (const std::bad_alloc&) {
      ShowError(outOfMemory_.c_str());
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
      ShowError("unknown error");
    }
    return 0;
  }

  // The error box: `message` with a full stop appended, an error icon and OK,
  // captioned with the title, modal to the whole application, placed beside
  // the main window as ShowBox places a box. Nothing is shown once the
  // application is terminated.
  void ShowException(const std::exception& e) noexcept;

  // A message box without an owner (UTF-8 texts) that gives the focus back
  // to the control that had it when it closes. Shown beside `beside` (see
  // PlaceBeside), unless that is null or minimized: Windows would centre it
  // on the screen, over a small window that sits there too. Returns what
  // MessageBoxA returns: 0, not an answer, when the box fails or the program
  // is ending.
  int ShowBox(const std::string& text, const std::string& caption, UINT flags, HWND beside = nullptr);

  // What the error box says when memory runs out (UTF-8).
  void SetOutOfMemoryText(const std::string& utf8);

 private:
  // The error box for `message`, with the full stop rule.
  void ShowError(const char* message) noexcept;
  // Deletes the forms, newest first.
  void DeleteForms() noexcept;
  // One message, as the message loop handles it.
  void Dispatch(MSG& msg);

  std::string title_;
  std::string outOfMemory_ = "out of memory";
  std::vector<std::unique_ptr<Form>> forms_;
  Form* mainForm_ = nullptr;
  bool terminated_ = false;
  // Inside ProcessMessages, handling a message: tasks wait.
  bool pumping_ = false;
  // The tasks waiting for the running task to end; null when none runs.
  std::deque<std::function<void()>>* waiting_ = nullptr;
  DWORD pumpedAt_ = 0;
};

extern Application App;

// Where a box of `box`'s size goes beside the window at `window` on a monitor
// whose work area is `work` (screen coordinates): just below the window,
// else just above it where the work area has no room below, else on the
// side with more room as far as it goes; across, centred on the window and
// kept inside the work area.
POINT PlaceBeside(const RECT& window, SIZE box, const RECT& work);

// Gives the focus back, when it goes, to the window of this thread that had
// it when it was made: a box or a dialog does not, when it closes.
class FocusReturn {
 public:
  FocusReturn() : window_(GetFocus()) {}
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  HWND window_;
};

}  // namespace win
