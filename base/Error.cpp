/*
 * Builds an Error's message once and, where the text has a %s place, records where the path
 * landed, so Naming can swap in another spelling of the same file.
 */
#include "base/Error.h"

#include <utility>

#include "base/Ansi.h"
#include "base/Texts.h"

Error::Error(const std::string& message, std::string reason)
    : std::runtime_error(message), reason_(std::move(reason)) {}

Error::Error(const char* text, std::string path, std::string reason)
    : std::runtime_error(Filled(text, {path})),
      reason_(std::move(reason)),
      path_(std::move(path)),
      pathAt_(Ansi(text).find("%s")) {}

std::string Error::Naming(std::string_view name) const {
  std::string message = what();
  if (NamesPath()) message.replace(pathAt_, path_.size(), name);
  return message;
}

void Error::SetPath(std::string path) {
  if (!NamesPath()) path_ = std::move(path);
}
