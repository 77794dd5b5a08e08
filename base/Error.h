#pragma once

#include <stdexcept>
#include <string>

// A failure the user is told about. The message is ready to show: it is in the
// system's narrow encoding (the ANSI code page on Windows), so it can hold the
// file names exactly as the shell handed them over.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};
