#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// A failure the user is told about. The message is ready to show: it is in the
// system's narrow encoding (the ANSI code page on Windows), so it can hold the
// file names exactly as the shell handed them over.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The user (or the system) asked the program to stop: every running batch
// ends, nothing is replaced, and no error is shown for it. Catch it before
// std::exception wherever errors are shown.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};
