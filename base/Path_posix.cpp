/*
 * On POSIX only '/' separates, and only "", "." and ".." name no entry.
 */
#include "base/Path.h"

bool IsSeparator(char c) { return c == '/'; }
extern const char kPathSeparator = '/';

bool NamesNoEntry(std::string_view component) { return component.empty() || component == "." || component == ".."; }
