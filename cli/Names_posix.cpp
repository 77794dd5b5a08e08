/*
 * On POSIX, arguments pass through unchanged because the shell has already expanded any wildcards,
 * and there is no system help switch.
 */
#include "cli/Names.h"


// The shell has expanded the patterns already.
std::vector<std::string> ExpandWildcards(const std::string& arg) { return {arg}; }

bool IsSystemHelpSwitch(const std::string&) { return false; }

std::vector<Argument> Arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  // Starts at 1 to skip the program's name, and each argument keeps pattern true.
  for (int i = 1; i < argc; ++i) arguments.push_back({argv[i]});
  return arguments;
}
