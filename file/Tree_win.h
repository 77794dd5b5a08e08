#pragma once

#include <string>
#include <vector>

#include "file/Tree.h"

// The entries that `pattern` matches (a path whose last part may hold * and
// ?), "." and ".." left out, in no particular order. Names come from the
// system in UTF-16 and cross into the code page exactly or not at all
// (base/Ansi_win.h); a folder whose name cannot cross goes by its short name
// where it has one. True also when nothing matches; false if the listing
// fails, at the start or partway.
bool FindEntries(const std::string& pattern, std::vector<DirectoryEntry>& entries);
