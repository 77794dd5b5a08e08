#include "cli/Names.h"


// The shell has expanded the patterns already.
std::vector<std::string> ExpandWildcards(const std::string& arg) { return {arg}; }

bool IsSystemHelpSwitch(const std::string&) { return false; }
