#include "base/Texts.h"

#include "base/Ansi.h"

std::string CounterText(size_t done, size_t total) { return std::to_string(done) + "/" + std::to_string(total); }

std::string Filled(const char* text, std::initializer_list<std::string_view> values) {
  // No byte of a double-byte character is '%', so each "%s" found is one.
  std::string message = Ansi(text);
  size_t at = 0;
  for (std::string_view value : values) {
    at = message.find("%s", at);
    if (at == std::string::npos) break;
    message.replace(at, 2, value);
    at += value.size();
  }
  return message;
}
