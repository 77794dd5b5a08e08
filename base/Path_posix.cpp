#include "base/Path.h"

bool IsSeparator(char c) { return c == '/'; }
extern const char kPathSeparator = '/';
