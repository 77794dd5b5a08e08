/*
 * Finds the dialog boxes a given thread shows by enumerating top-level windows, reads window text
 * through a WM_GETTEXT with a timeout, and answers boxes by posting BM_CLICK to their buttons.
 * BoxWatcher starts its thread in its constructor. Watch works through the script in order: it
 * waits for each box, keeps a message box's text, runs whileOpen, clicks the chosen button and
 * waits for the box to close. After the script it answers any further box until Finish sets stop_.
 * problems_ and texts_ are shared with the caller's thread under mutex_.
 */
#include "tests/app/Boxes.h"

namespace {

struct Search {
  DWORD thread;
  bool owned;
  const std::string* caption;
  HWND except;
  HWND found;
};

// The buffer is zeroed, so a failed call returns an empty name.
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  // Returning TRUE moves on to the next window; only the first match is kept.
  if (window == search->except || GetWindowThreadProcessId(window, nullptr) != search->thread) return TRUE;
  if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
  // Compares whether the window has an owner with the kind asked for, so a message box search
  // skips owned Open dialogs and the reverse.
  if ((GetWindow(window, GW_OWNER) != nullptr) != search->owned) return TRUE;
  if (!search->caption->empty() && TextOf(window) != *search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::string TextOf(HWND window) {
  char text[1024] = {};
  DWORD_PTR length = 0;
  // The 5000 ms timeout with SMTO_ABORTIFHUNG keeps a hung UI thread from blocking the caller.
  // `length` receives the characters copied, without the terminator.
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                           &length)) {
    return "<no answer>";
  }
  return std::string(text, static_cast<size_t>(length));
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    // Unsigned subtraction stays right across the tick counter's wrap: a start of 0xFFFFFFF0 and a
    // now of 0x10 give 0x20, which is 32 ms.
    if (GetTickCount() - start > static_cast<DWORD>(milliseconds)) return false;
    Sleep(10);
  }
  return true;
}

// thread_ is the class's last member, so every other member is built before Watch starts running
// on it.
BoxWatcher::BoxWatcher(DWORD uiThread, std::vector<ExpectedBox> script)
    : uiThread_(uiThread), script_(std::move(script)), thread_([this] { Watch(); }) {}

BoxWatcher::~BoxWatcher() { Finish(); }

std::vector<std::string> BoxWatcher::Finish() {
  // stop_ only ends the loop that follows the script. The script steps still run to their own
  // timeouts before the join returns.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

std::vector<std::string> BoxWatcher::Texts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

HWND FindBox(DWORD thread, bool owned, const std::string& caption, HWND except) {
  Search search{thread, owned, &caption, except, nullptr};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindWindowOf(DWORD thread, const char* className) {
  struct Find {
    const char* className;
    HWND found;
  } find{className, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Find*>(param);
        if (ClassOf(window) != f->className) return TRUE;
        f->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

void BoxWatcher::Watch() {
  for (const ExpectedBox& expected : script_) {
    HWND box = nullptr;
    // On a timeout the rest of the script is dropped, and the watcher goes straight on to
    // answering unexpected boxes.
    if (!WaitFor([&] { return (box = FindBox(uiThread_, expected.ownedDialog, expected.caption)) != nullptr; })) {
      std::lock_guard<std::mutex> lock(mutex_);
      problems_.push_back("no box captioned \"" + expected.caption + "\" appeared");
      break;
    }
    if (!expected.ownedDialog) {
      // Only message boxes add a text, so texts_ holds one entry for each expected message box, in
      // script order.
      const std::string text = TextOf(GetDlgItem(box, 0xFFFF));
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back(text);
    }
    if (expected.whileOpen) expected.whileOpen(box);
    // Posted, not sent, so the watcher does not wait while the UI thread handles the click.
    PostMessageA(GetDlgItem(box, expected.button), BM_CLICK, 0, 0);
    if (!WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
      std::lock_guard<std::mutex> lock(mutex_);
      problems_.push_back("the box \"" + expected.caption + "\" did not close");
    }
  }
  // Anything still coming is unexpected: answer it so the UI thread goes on.
  const std::string any;
  while (!stop_) {
    for (bool owned : {false, true}) {
      // An empty caption matches a box with any caption.
      if (HWND box = FindBox(uiThread_, owned, any)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          problems_.push_back("unexpected box \"" + TextOf(box) + "\": " + TextOf(GetDlgItem(box, 0xFFFF)));
        }
        // Clicks each of these buttons the box has; a missing button gives null and is skipped.
        for (int button : {IDNO, IDCANCEL, IDOK}) {
          if (HWND b = GetDlgItem(box, button)) PostMessageA(b, BM_CLICK, 0, 0);
        }
        WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
      }
    }
    Sleep(10);
  }
}

void TypeNames(HWND dialog, const std::string& names) {
  HWND combo = GetDlgItem(dialog, 0x47c);
  // The edit lies either inside a ComboBox within the control, or directly inside the control.
  HWND inner = FindWindowExA(combo, nullptr, "ComboBox", nullptr);
  HWND edit = FindWindowExA(inner ? inner : combo, nullptr, "Edit", nullptr);
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
}

void TypeNames(HWND dialog, const std::wstring& names) {
  HWND combo = GetDlgItem(dialog, 0x47c);
  HWND inner = FindWindowExW(combo, nullptr, L"ComboBox", nullptr);
  HWND edit = FindWindowExW(inner ? inner : combo, nullptr, L"Edit", nullptr);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
}

std::function<void(HWND)> TypeNames(const std::vector<std::string>& names) {
  std::string typed;
  // For example, {"a", "b"} gives "\"a\" \"b\" ", with a trailing space.
  for (const std::string& name : names) typed += "\"" + name + "\" ";
  return [typed](HWND dialog) { TypeNames(dialog, typed); };
}
