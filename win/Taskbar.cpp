/*
 * Puts taskbar progress on a form's button. SystemCalls reaches the system's ITaskbarList3 through
 * TaskbarCalls, and TaskbarProgress keeps the share wanted in thousandths, passing it on only
 * while connected and only when it differs from what the button shows. Attach must come first so
 * that TaskbarButtonCreated can arrive; each ButtonCreated then connects afresh and replays the
 * wanted share.
 */
#include "win/Taskbar.h"

#include <shobjidl.h>

namespace win {

namespace {

class SystemCalls : public TaskbarCalls {
 public:
  ~SystemCalls() override { Release(); }

  void AllowButtonCreated(HWND window, UINT message) override {
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
  }

  bool Connect() override {
    // The old interface is let go first, so that reconnecting after Explorer starts anew does not
    // hold two.
    Release();
    // COM for this thread, once; the taskbar's object is in-process.
    static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return false;
    void* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) {
      return false;
    }
    list_ = static_cast<ITaskbarList3*>(list);
    if (FAILED(list_->HrInit())) {
      Release();
      return false;
    }
    return true;
  }

  void SetState(HWND window, int flags) override {
    if (list_) list_->SetProgressState(window, static_cast<TBPFLAG>(flags));
  }

  void SetValue(HWND window, std::uint64_t completed, std::uint64_t total) override {
    if (list_) list_->SetProgressValue(window, completed, total);
  }

 private:
  void Release() {
    if (list_) list_->Release();
    list_ = nullptr;
  }

  ITaskbarList3* list_ = nullptr;
};

}  // namespace

std::unique_ptr<TaskbarCalls> SystemTaskbar() { return std::make_unique<SystemCalls>(); }

UINT TaskbarButtonCreatedMessage() {
  static const UINT message = RegisterWindowMessageA("TaskbarButtonCreated");
  return message;
}

void TaskbarProgress::Attach(HWND window) {
  window_ = window;
  calls_->AllowButtonCreated(window, TaskbarButtonCreatedMessage());
}

void TaskbarProgress::ButtonCreated() {
  // A new button shows nothing until told.
  connected_ = window_ && calls_->Connect();
  shown_ = kNone;
  Update(wanted_);
}

void TaskbarProgress::Show(std::uint64_t completed, std::uint64_t total) {
  if (total == 0) {
    Update(kNone);
    return;
  }
  if (completed > total) completed = total;
  // Completed 3 of total 8 gives 0.375 * 1000 = 375; the clamp above keeps the share at most 1000.
  Update(static_cast<int>(static_cast<double>(completed) / static_cast<double>(total) * 1000));
}

void TaskbarProgress::Clear() { Update(kNone); }

void TaskbarProgress::Update(int share) {
  wanted_ = share;
  // wanted_ is kept even while unconnected, so that ButtonCreated can show it later.
  if (!connected_ || share == shown_) return;
  if (share == kNone) {
    calls_->SetState(window_, TBPF_NOPROGRESS);
  } else {
    // The state turns normal only on leaving kNone; later changes send just the value.
    if (shown_ == kNone) calls_->SetState(window_, TBPF_NORMAL);
    calls_->SetValue(window_, static_cast<std::uint64_t>(share), 1000);
  }
  shown_ = share;
}

}  // namespace win
