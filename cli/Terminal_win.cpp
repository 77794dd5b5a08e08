#include "cli/Terminal.h"

#include <windows.h>

#include "base/Ansi.h"
#include "cli/Columns.h"
#include "cli/ConsoleRead_win.h"

namespace {

volatile LONG caught = 0;
// Set with `caught`, for a wait on the handler's word.
HANDLE caughtEvent = nullptr;
// A console read that Ctrl-C ends returns before the handler has run; this
// long it waits for the handler before it is taken as an end of the input.
constexpr DWORD kHandlerDelay = 500;
// While the main thread waits for an answer no temporary file exists, and a
// console read need not end at an interrupt: then the handler ends the
// process itself. The lock keeps the main thread from going on meanwhile.
CRITICAL_SECTION answerLock;
bool waitingForAnswer = false;

// False if an interrupt came first.
bool SetWaiting(bool waiting) {
  EnterCriticalSection(&answerLock);
  waitingForAnswer = waiting;
  const bool interrupted = caught != 0;
  LeaveCriticalSection(&answerLock);
  return !interrupted;
}

BOOL WINAPI OnControl(DWORD event) {
  InterlockedExchange(&caught, 1);
  SetEvent(caughtEvent);
  EnterCriticalSection(&answerLock);
  if (waitingForAnswer) ExitProcess(STATUS_CONTROL_C_EXIT);
  LeaveCriticalSection(&answerLock);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Returning lets Windows end the process at once; the main thread instead
    // ends it with EndInterrupted once the temporary file is gone, well within
    // the few seconds Windows waits.
    Sleep(INFINITE);
  }
  return TRUE;
}

// Where the question is asked; null until CanAsk finds it.
HANDLE questionOut = nullptr;

HANDLE HandleOf(Stream stream) {
  switch (stream) {
    case Stream::Out: return GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::Err: return GetStdHandle(STD_ERROR_HANDLE);
    case Stream::Question: return questionOut;
  }
  return nullptr;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != FALSE;
}

// `text` of our code page in code page `page`, with "?" for what it cannot
// hold: never a look-alike, which could be another file's name. Unchanged
// where there is nothing to cross or the crossing fails.
std::string InCodePage(const std::string& text, UINT page) {
  if (page == 0 || page == GetACP() || text.empty()) return text;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  // UTF-8 holds every character and takes neither the flag nor a default.
  const bool utf8 = page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int bytes = WideCharToMultiByte(page, flags, wide.data(), length, nullptr, 0, fallback, nullptr);
  if (bytes <= 0) return text;
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(page, flags, wide.data(), length, result.data(), bytes, fallback, nullptr);
  return result;
}

ConsoleRead ReadConsoleCharacter() {
  ConsoleRead got{};
  SetLastError(0);
  got.ok = ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), &got.c, 1, &got.count, nullptr) != FALSE;
  got.error = GetLastError();
  return got;
}

void WriteBytes(HANDLE handle, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

}  // namespace

bool StderrIsTerminal() { return IsConsole(HandleOf(Stream::Err)); }

// A console, not just a character device: NUL is one too.
bool CanAsk() {
  if (questionOut != nullptr) return true;
  if (!IsConsole(GetStdHandle(STD_INPUT_HANDLE))) return false;
  if (StderrIsTerminal()) {
    questionOut = HandleOf(Stream::Err);
    return true;
  }
  // Kept open to the end: the process asks again for the next file.
  const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  questionOut = console;
  return true;
}

void Write(Stream stream, const std::string& text) {
  const HANDLE handle = HandleOf(stream);
  if (text.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (IsConsole(handle)) {
    // The console's code page need not be ours: hand it the characters.
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Redirected: in the code page that cmd reads a pipe or file with, and
  // with lines ended as text files are here.
  const std::string page = InCodePage(text, GetConsoleOutputCP());
  std::string bytes;
  bytes.reserve(page.size() + 8);
  for (char c : page) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  WriteBytes(handle, bytes);
}

std::string Shown(Stream stream, const std::string& name) {
  return IsConsole(HandleOf(stream)) ? Ansi(Visible(Utf8(name))) : name;
}

void CatchInterrupts() {
  InitializeCriticalSection(&answerLock);
  caughtEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() { return InterlockedCompareExchange(&caught, 0, 0) != 0; }

void EndInterrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

bool ReadLine(std::string& line) { return ReadLineWith(ReadConsoleCharacter, line); }

// Read as characters, not in the console's input code page, which need not be
// ours; handed on in UTF-8.
bool ReadLineWith(const std::function<ConsoleRead()>& read, std::string& line) {
  std::wstring wide;
  bool ended = false;  // by the line's end, not the input's
  for (;;) {
    if (!SetWaiting(true)) {
      SetWaiting(false);
      return false;
    }
    const ConsoleRead got = read();
    SetWaiting(false);
    if (!got.ok || got.count == 0) {
      // Ctrl-C ends a console read in either of two forms, a failure with
      // ERROR_OPERATION_ABORTED or a success with nothing read, and its
      // handler runs only afterwards, on a thread of its own: either form
      // waits for it and is never taken as No.
      if (got.ok || got.error == ERROR_OPERATION_ABORTED) WaitForSingleObject(caughtEvent, kHandlerDelay);
      if (Interrupted()) return false;
      break;
    }
    if (got.c == L'\n') {
      ended = true;
      break;
    }
    if (got.c != L'\r') wide += got.c;
  }
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  line.assign(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, line.data(), size, nullptr, nullptr);
  return ended;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(Stream::Err), &info)) return 0;
  // The visible window, which is never wider than the buffer the text wraps in.
  return info.srWindow.Right - info.srWindow.Left + 1;
}
