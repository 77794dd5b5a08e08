#include "base/Path.h"

// Windows takes either slash, and a drive's colon ends its directory too.
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
extern const char kPathSeparator = '\\';
