#include "win/Application.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "base/Ansi.h"

namespace win {

Application App;

namespace {

// The box that ShowBox is about to show, moved beside its window once it
// has placed itself (WM_INITDIALOG), before it is seen; null once it is
// placed. Boxes nest (a drop while one is open asks again), but each is
// placed before another can start. Not on its activation: a task-modal box
// can be activated before it places itself.
struct BoxPlace {
  HWND beside;
};
BoxPlace* boxToPlace = nullptr;

LRESULT CALLBACK PlaceBox(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && boxToPlace && call->message == WM_INITDIALOG) {
    HWND box = call->hwnd;
    char name[16] = {};
    GetClassNameA(box, name, sizeof name);
    if (!lstrcmpA(name, "#32770")) {
      HWND beside = boxToPlace->beside;
      boxToPlace = nullptr;
      RECT window, frame;
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      if (GetWindowRect(beside, &window) && GetWindowRect(box, &frame) &&
          GetMonitorInfoA(MonitorFromWindow(beside, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const POINT at =
            PlaceBeside(window, {frame.right - frame.left, frame.bottom - frame.top}, monitor.rcWork);
        SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Watches the boxes this thread makes while one is shown.
class BoxPlacer {
 public:
  explicit BoxPlacer(HWND beside) : place_{beside}, outer_(boxToPlace) {
    if (!beside || IsIconic(beside)) return;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, PlaceBox, nullptr, GetCurrentThreadId());
    if (hook_) boxToPlace = &place_;
  }
  ~BoxPlacer() {
    if (!hook_) return;
    UnhookWindowsHookEx(hook_);
    boxToPlace = outer_;
  }
  BoxPlacer(const BoxPlacer&) = delete;
  BoxPlacer& operator=(const BoxPlacer&) = delete;

 private:
  BoxPlace place_;
  BoxPlace* outer_;
  HHOOK hook_ = nullptr;
};

}  // namespace

POINT PlaceBeside(const RECT& window, SIZE box, const RECT& work) {
  auto clamp = [](LONG at, LONG size, LONG low, LONG high) { return std::max(low, std::min(at, high - size)); };
  const LONG x = clamp((window.left + window.right - box.cx) / 2, box.cx, work.left, work.right);
  const LONG roomBelow = work.bottom - window.bottom;
  const LONG roomAbove = window.top - work.top;
  LONG y;
  if (roomBelow >= box.cy) {
    y = window.bottom;
  } else if (roomAbove >= box.cy) {
    y = window.top - box.cy;
  } else {
    y = roomBelow >= roomAbove ? work.bottom - box.cy : work.top;
  }
  return {x, std::max(work.top, y)};
}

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
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) Dispatch(msg);
    code = got == 0 ? static_cast<int>(msg.wParam) : 1;
  }
  DeleteForms();
  terminated_ = false;
  return code;
}

void Application::Dispatch(MSG& msg) {
  // Gives the form Tab, Enter and Space between its controls.
  if (mainForm_ && mainForm_->Handle() && IsDialogMessageA(mainForm_->Handle(), &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void Application::RunTask(std::function<void()> task) {
  if (pumping_ && waiting_) {
    waiting_->push_back(std::move(task));
    return;
  }
  std::deque<std::function<void()>> waiting;
  std::deque<std::function<void()>>* outer = waiting_;
  waiting_ = &waiting;
  Guard([&] {
    task();
    return LRESULT{0};
  });
  while (!waiting.empty() && !terminated_) {
    const std::function<void()> next = std::move(waiting.front());
    waiting.pop_front();
    Guard([&] {
      next();
      return LRESULT{0};
    });
  }
  waiting_ = outer;
}

void Application::ProcessMessages() {
  if (terminated_ || pumping_) return;
  const DWORD now = GetTickCount();
  if (now - pumpedAt_ < kPumpInterval) return;
  pumpedAt_ = now;
  pumping_ = true;
  MSG msg;
  // What waits now, and no more than a moment of it: the task goes on.
  while (!terminated_ && GetTickCount() - now < kPumpInterval && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    Dispatch(msg);
  }
  pumping_ = false;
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
  // Beside the main window, as the question is: the counter it covers would
  // tell which file failed.
  BoxPlacer place(mainForm_ ? mainForm_->Handle() : nullptr);
  try {
    const std::string text = WithFullStop(message);
    MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  } catch (...) {
    MessageBoxA(nullptr, message, title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
}

int Application::ShowBox(const std::string& text, const std::string& caption, UINT flags, HWND beside) {
  const std::string ansiText = Ansi(text);
  const std::string ansiCaption = Ansi(caption);
  FocusReturn focus;
  BoxPlacer place(beside);
  return MessageBoxA(nullptr, ansiText.c_str(), ansiCaption.c_str(), flags);
}

FocusReturn::~FocusReturn() {
  if (window_ && IsWindow(window_) && !App.Terminated()) SetFocus(window_);
}

}  // namespace win
