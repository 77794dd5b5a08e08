/*
 * Walks paths one character of the code page at a time, so a trail byte is never taken for a
 * separator; EndsWithSeparator and JoinPath both rest on DirectoryOf.
 */
#include "base/Path.h"

#include "base/Ansi.h"

size_t NextCharacter(std::string_view text, size_t i) {
  // A lead byte in the last position has no partner and advances by one.
  return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? i + 2 : i + 1;
}

std::string DirectoryOf(const std::string& path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); i = NextCharacter(path, i)) {
    if (IsSeparator(path[i])) end = i + 1;
  }
  return path.substr(0, end);
}

// True exactly when DirectoryOf keeps the whole path.
bool EndsWithSeparator(const std::string& path) { return !path.empty() && DirectoryOf(path).size() == path.size(); }

std::string JoinPath(const std::string& directory, const std::string& name) {
  return EndsWithSeparator(directory) ? directory + name : directory + kPathSeparator + name;
}
