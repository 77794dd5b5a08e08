#include "win/Application.h"

#include <commctrl.h>

#include <new>
#include <stdexcept>

#include "base/Ansi.h"
#include "win/Form.h"

namespace win {

Application App;

void Application::Initialize() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void Application::SetTitle(const std::string& utf8) { title_ = Ansi(utf8); }

void Application::SetOutOfMemoryText(const std::string& utf8) { outOfMemory_ = Ansi(utf8); }

void Application::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Gives the form Tab and Enter between its controls.
    if (IsDialogMessageA(mainForm_->Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

LRESULT Application::Guard(const std::function<LRESULT()>& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    ShowException(std::runtime_error(outOfMemory_));
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error("unknown error"));
  }
  return 0;
}

void Application::ShowException(const std::exception& e) noexcept {
  try {
    const std::string text = WithFullStop(e.what());
    MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  } catch (...) {
    MessageBoxA(nullptr, "out of memory", title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
}

}  // namespace win
