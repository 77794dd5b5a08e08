#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace win {

// A form's taskbar button showing how far a long task is, as Explorer's
// copies do. The decisions are here and the system calls behind
// TaskbarCalls, so that they can be tried where there is no taskbar (Wine).
//
// Windows makes the button after the window and says so with the message
// TaskbarButtonCreated; until then, and again whenever Explorer starts anew
// and makes it again, nothing reaches it, and what is to be shown is
// remembered and shown once it comes. The value is handed on only when the
// share shown changes (by a thousandth), not for every piece of a file.

// Each call reaches the taskbar's ITaskbarList3.
class TaskbarCalls {
 public:
  virtual ~TaskbarCalls() = default;
  // Lets TaskbarButtonCreated reach `window` even when this program runs
  // above Explorer's integrity level.
  virtual void AllowButtonCreated(HWND window, UINT message) = 0;
  // Gets the taskbar's interface afresh; false where there is none.
  virtual bool Connect() = 0;
  // ITaskbarList3::SetProgressState: TBPF_NOPROGRESS or TBPF_NORMAL.
  virtual void SetState(HWND window, int flags) = 0;
  // ITaskbarList3::SetProgressValue.
  virtual void SetValue(HWND window, std::uint64_t completed, std::uint64_t total) = 0;
};

// The calls to the system's taskbar.
std::unique_ptr<TaskbarCalls> SystemTaskbar();

// The message Windows sends when the button is made.
UINT TaskbarButtonCreatedMessage();

class TaskbarProgress {
 public:
  explicit TaskbarProgress(std::unique_ptr<TaskbarCalls> calls) : calls_(std::move(calls)) {}

  // The window whose button it is, once it exists.
  void Attach(HWND window);
  // On TaskbarButtonCreated: the button is (again) there.
  void ButtonCreated();
  // `completed` of `total` done; nothing shown when `total` is 0.
  void Show(std::uint64_t completed, std::uint64_t total);
  // The task has ended: the button shows no progress.
  void Clear();

 private:
  static constexpr int kNone = -1;
  // What the button is to show: kNone, or thousandths.
  void Update(int share);

  std::unique_ptr<TaskbarCalls> calls_;
  HWND window_ = nullptr;
  bool connected_ = false;
  int wanted_ = kNone;  // what is to be shown
  int shown_ = kNone;   // what the button shows
};

}  // namespace win
