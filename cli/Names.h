#pragma once

#include <string>
#include <vector>

// How this system's programs take the file names of their command line; one
// source per platform.

// The names `arg` stands for. On Windows the shell leaves wildcards to the
// program: `*` and `?` in the last component are matched there, and the
// names found come in byte order, crossed into the code page as a listing's
// are (file/Tree_win.h). A pattern that matches nothing or cannot be
// listed, and every argument where the shell has expanded them already, is
// kept as it is.
std::vector<std::string> ExpandWildcards(const std::string& arg);

// An argument of the command line. `pattern` is false where its '?' stand
// for characters the code page cannot hold, not for wildcards.
struct Argument {
  std::string text;
  bool pattern = true;
};

// The arguments of the command line after the program's name. On Windows
// they are taken in UTF-16, as the system holds them, and crossed into the
// code page exactly or shown with '?' (AnsiArguments): `argv` has been
// through best fit, where café can arrive as cafe, another file's name.
std::vector<Argument> Arguments(int argc, char** argv);

// Whether `arg` asks for the help in the system's own way (/? on Windows).
bool IsSystemHelpSwitch(const std::string& arg);
