#include "decode/File.h"

#include "base/Error.h"
#include "base/Texts.h"

void ThrowAbout(const char* text, const std::string& path) {
  throw Error(Filled(text, {path}));
}
