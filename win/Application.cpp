#include "win/Application.h"

#include <commctrl.h>

#include "base/Ansi.h"

namespace win {

Application App;

Application::~Application() { DeleteForms(); }

void Application::Initialize() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void Application::SetTitle(const std::string& utf8) { title_ = Ansi(utf8); }

void Application::SetOutOfMemoryText(const std::string& utf8) { outOfMemory_ = Ansi(utf8); }

int Application::Run() {
  int code = 1;
  if (mainForm_) {
    mainForm_->Show();
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
      // Gives the form Tab, Enter and Space between its controls.
      if (mainForm_->Handle() && IsDialogMessageA(mainForm_->Handle(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    code = got == 0 ? static_cast<int>(msg.wParam) : 1;
  }
  DeleteForms();
  terminated_ = false;
  return code;
}

void Application::DeleteForms() noexcept {
  // No main window that points at a deleted form, even while they go.
  mainForm_ = nullptr;
  while (!forms_.empty()) forms_.pop_back();
}

void Application::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

void Application::ShowException(const std::exception& e) noexcept { ShowError(e.what()); }

void Application::ShowError(const char* message) noexcept {
  if (terminated_) return;
  FocusReturn focus;
  try {
    const std::string text = WithFullStop(message);
    MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  } catch (...) {
    MessageBoxA(nullptr, message, title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
}

int Application::ShowBox(const std::string& text, const std::string& caption, UINT flags) {
  const std::string ansiText = Ansi(text);
  const std::string ansiCaption = Ansi(caption);
  FocusReturn focus;
  return MessageBoxA(nullptr, ansiText.c_str(), ansiCaption.c_str(), flags);
}

FocusReturn::~FocusReturn() {
  if (window_ && IsWindow(window_) && !App.Terminated()) SetFocus(window_);
}

}  // namespace win
