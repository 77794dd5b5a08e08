#pragma once

#include <windows.h>

#include <functional>
#include <string>

// One read of one character from the console's input, as ReadConsoleW
// reports it: whether it succeeded, how many characters came, the last error.
struct ConsoleRead {
  bool ok;
  DWORD count;
  DWORD error;
  wchar_t c;
};

// ReadLine (cli/Terminal.h) with `read` for the console's reads, so that the
// tests can give it the ends of a read that Wine's console never gives.
bool ReadLineWith(const std::function<ConsoleRead()>& read, std::string& line);
