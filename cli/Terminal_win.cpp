#include "cli/Terminal.h"

#include <windows.h>

namespace {

volatile LONG caught = 0;
// Set with `caught`, for a wait on the handler's word.
HANDLE caughtEvent = nullptr;
// A console read that Ctrl-C ends can return before the handler has run; this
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

HANDLE HandleOf(Stream stream) { return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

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

// A console, not just a character device: NUL is one too.
bool StdinIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

bool StderrIsTerminal() {
  DWORD mode;
  return GetConsoleMode(HandleOf(Stream::Err), &mode) != FALSE;
}

void Write(Stream stream, const std::string& text) {
  const HANDLE handle = HandleOf(stream);
  if (text.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    // The console's code page need not be ours: hand it the characters.
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Redirected: the bytes of our code page, lines ended as text files are here.
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  WriteBytes(handle, bytes);
}

void CatchInterrupts() {
  InitializeCriticalSection(&answerLock);
  caughtEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() { return InterlockedCompareExchange(&caught, 0, 0) != 0; }

void EndInterrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

bool ReadLine(std::string& line) {
  line.clear();
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char c;
    DWORD read = 0;
    if (!SetWaiting(true)) {
      SetWaiting(false);
      return false;
    }
    SetLastError(0);
    const bool ok = ReadFile(input, &c, 1, &read, nullptr) && read > 0;
    const DWORD error = GetLastError();
    SetWaiting(false);
    if (!ok) {
      // Ctrl-C ends a console read with this (as a failure, or as 0 bytes)
      // and its handler runs only afterwards: it is never taken as No.
      if (error == ERROR_OPERATION_ABORTED) WaitForSingleObject(caughtEvent, kHandlerDelay);
      return !Interrupted() && !line.empty();
    }
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(Stream::Err), &info)) return 0;
  // The visible window, which is never wider than the buffer the text wraps in.
  return info.srWindow.Right - info.srWindow.Left + 1;
}
