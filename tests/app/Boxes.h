#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One box the UI thread is expected to open, and how to answer it.
struct ExpectedBox {
  std::string caption;                       // ANSI; empty: any caption
  int button;                                // pressed with BM_CLICK
  std::function<void(HWND box)> whileOpen;  // runs on the watcher thread before the press
  bool ownedDialog = false;                 // a dialog owned by a window (the Open dialog), not a message box
};

// Watches, from a thread of its own, for the boxes that the UI thread
// `uiThread` opens: answers the expected ones in order, each within a
// timeout, and closes any other with a fallback answer, so that a box left
// open fails the test instead of hanging it.
class BoxWatcher {
 public:
  BoxWatcher(DWORD uiThread, std::vector<ExpectedBox> script);
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  // Stops watching after the script is done (or timed out); returns the
  // problems seen, empty when every box came and went as expected.
  std::vector<std::string> Finish();
  // The text (control 0xFFFF) of each expected message box, in order.
  std::vector<std::string> Texts();

 private:
  void Watch();

  DWORD uiThread_;
  std::vector<ExpectedBox> script_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> problems_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

// The window text of a window on another thread, in ANSI.
std::string TextOf(HWND window);

// A visible box (#32770) of `thread`: owned by a window or not, with this
// caption (any when empty), other than `except`; null when there is none.
HWND FindBox(DWORD thread, bool owned, const std::string& caption, HWND except = nullptr);

// The top-level window of class `className` that `thread` made, or null.
HWND FindWindowOf(DWORD thread, const char* className);

// The window that has the keyboard focus on `thread`, or null.
HWND FocusOf(DWORD thread);

// Polls `condition` until it holds or `milliseconds` pass; true if it held.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000);

// Types `names` into the file name box of the Open dialog `dialog`, which
// may belong to another process.
void TypeNames(HWND dialog, const std::string& names);
// The same in wide characters, for names that the code page may not hold.
void TypeNames(HWND dialog, const std::wstring& names);
// Types `names` into the file name box of the Open dialog, as several quoted names.
std::function<void(HWND)> TypeNames(const std::vector<std::string>& names);
