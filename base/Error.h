#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

// A failure the user is told about. The message is ready to show: it is in the
// system's narrow encoding (the ANSI code page on Windows), so it can hold the
// file names exactly as the shell handed them over.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(std::move(reason)) {}
  // Why, where the message alone does not say (the system's words for a file
  // that cannot be created, say), in the same encoding: penu-cli adds it after
  // the message; the window keeps its texts. Empty where there is nothing more.
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The user (or the system) asked the program to stop: every running batch
// ends, nothing is replaced, and no error is shown for it. Catch it before
// std::exception wherever errors are shown.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};
