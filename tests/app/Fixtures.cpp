/*
 * Helpers the window tests share: converting ANSI text to UTF-16, building shell-style drop
 * blocks, finding where controls sit, reading the run's DPI setting and the open error's text, and
 * setting PENU_THREADS for the length of a scope.
 */
#include "tests/app/Fixtures.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>

std::wstring Wide(const std::string& text, UINT codePage) {
  // A code page never yields more UTF-16 units than the input has bytes, so this buffer is always
  // large enough. A failed conversion returns 0 and leaves the string empty.
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                                      wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

HDROP MakeDrop(const std::vector<std::wstring>& files, POINT at) {
  std::wstring names;
  // Each name keeps its own terminator, and one more ends the list: {"a", "b"} becomes a\0b\0\0.
  for (const std::wstring& f : files) names += f + L'\0';
  names += L'\0';
  // GHND memory is movable and zeroed. pFiles gives the names' offset from the start of the block,
  // right after the header.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = at;
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

HDROP MakeDrop(const std::vector<std::string>& files, POINT at) {
  std::vector<std::wstring> wide;
  for (const std::string& f : files) wide.push_back(Wide(f, CP_ACP));
  return MakeDrop(wide, at);
}

RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // Maps both corners, from screen coordinates into the parent's client coordinates.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int TestDpi() {
  const char* dpi = std::getenv("PENU_TEST_DPI");
  return dpi ? std::atoi(dpi) : 96;
}

std::string OpenError(const std::string& path) {
  std::string text = Ansi(texts::kCannotOpen);
  // Expects "%s" in the text. Without it, find returns npos and replace throws.
  text.replace(text.find("%s"), 2, path);
  return text + ".";
}

ThreadsSet::ThreadsSet(const char* threads) {
  const char* before = std::getenv("PENU_THREADS");
  wasSet_ = before != nullptr;
  if (before) before_ = before;
  // An empty value takes the variable out.
  _putenv_s("PENU_THREADS", threads ? threads : "");
}

// Setting an empty value removes the variable again when it was not set before.
ThreadsSet::~ThreadsSet() { _putenv_s("PENU_THREADS", wasSet_ ? before_.c_str() : ""); }

void CloseTheWindow(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }
