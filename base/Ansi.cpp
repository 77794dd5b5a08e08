#include "base/Ansi.h"

std::string WithFullStop(std::string message) {
  // The trail byte of a double-byte character is at least 0x40 and the bytes
  // of a multi-byte UTF-8 character at least 0x80, so the last byte decides
  // as the last character would.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}
