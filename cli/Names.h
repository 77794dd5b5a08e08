#pragma once

#include <string>
#include <vector>

// How this system's programs take the file names of their command line; one
// source per platform.

// The names `arg` stands for. On Windows the shell leaves wildcards to the
// program: `*` and `?` in the last component are matched there, and the
// names found come in byte order, crossed into the code page as a listing's
// are (decode/Tree_win.h). A pattern that matches nothing or cannot be
// listed, and every argument where the shell has expanded them already, is
// kept as it is.
std::vector<std::string> ExpandWildcards(const std::string& arg);

// Whether `arg` asks for the help in the system's own way (/? on Windows).
bool IsSystemHelpSwitch(const std::string& arg);
