#include "base/Path.h"

// Windows takes either slash, and a drive's colon ends its directory too.
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
extern const char kPathSeparator = '\\';

// Dots and spaces alone: with the trailing ones dropped, nothing is left but
// what "." or ".." would leave.
bool NamesNoEntry(std::string_view component) {
  return component.find_first_not_of(". ") == std::string_view::npos;
}
