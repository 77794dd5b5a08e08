#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure the user is told about. The message is ready to show: it is in the
// system's narrow encoding (the ANSI code page on Windows), so it can hold the
// file names exactly as the shell handed them over.
class Error : public std::runtime_error {
 public:
  // A failure about no file, or one whose file is told later (SetPath).
  explicit Error(const std::string& message, std::string reason = {});
  // A failure about `path`: `text` (UTF-8) with the path in its %s place where
  // it has one.
  Error(const char* text, std::string path, std::string reason);

  // Why, where the message alone does not say (the system's words for a file
  // that cannot be created, say), in the same encoding: penu-cli adds it after
  // the message; the window keeps its texts. Empty where there is nothing more.
  const std::string& Reason() const { return reason_; }
  // The file the failure is about, in the code page; empty where none is.
  const std::string& Path() const { return path_; }
  // Whether the message names Path() itself; where it does not, penu-cli
  // names the file before it.
  bool NamesPath() const { return pathAt_ != std::string::npos; }
  // The message with `name` where it names Path(): the same file shown
  // another way (penu-cli's, with controls as ?).
  std::string Naming(std::string_view name) const;
  // Tells a message that names no file which one it is about; one that names
  // its file keeps it.
  void SetPath(std::string path);

 private:
  std::string reason_;
  std::string path_;
  size_t pathAt_ = std::string::npos;  // where what() names path_
};

// The user (or the system) asked the program to stop: every running batch
// ends, nothing is replaced, and no error is shown for it. Catch it before
// std::exception wherever errors are shown.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};
