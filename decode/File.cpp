#include "decode/File.h"

#include "base/Ansi.h"
#include "base/Error.h"

void ThrowAbout(const char* text, const std::string& path) {
  std::string message = Ansi(text);
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, path);
  throw Error(message);
}
