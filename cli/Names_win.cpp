#include "cli/Names.h"

#include <algorithm>

#include "base/Ansi_win.h"
#include "base/Path.h"
#include "file/Tree_win.h"

std::vector<std::string> ExpandWildcards(const std::string& arg) {
  const std::string directory = DirectoryOf(arg);
  // Neither character is a trail byte of a double-byte character.
  if (arg.find_first_of("*?", directory.size()) == std::string::npos) return {arg};
  std::vector<DirectoryEntry> entries;
  std::vector<std::string> names;
  // A listing that fails leaves the pattern as typed, which cannot be opened.
  if (FindEntries(arg, entries)) {
    for (const DirectoryEntry& entry : entries) names.push_back(directory + entry.name);
  }
  if (names.empty()) return {arg};
  std::sort(names.begin(), names.end());
  return names;
}

bool IsSystemHelpSwitch(const std::string& arg) { return arg == "/?"; }

std::vector<Argument> Arguments(int, char**) {
  std::vector<Argument> arguments;
  for (AnsiArgument& argument : AnsiArguments()) arguments.push_back({std::move(argument.text), argument.exact});
  return arguments;
}
