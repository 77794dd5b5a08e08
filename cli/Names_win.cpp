#include "cli/Names.h"

#include <windows.h>

#include <algorithm>

#include "decode/File.h"

std::vector<std::string> ExpandWildcards(const std::string& arg) {
  const std::string directory = DirectoryOf(arg);
  // Neither character is a trail byte of a double-byte character.
  if (arg.find_first_of("*?", directory.size()) == std::string::npos) return {arg};
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(arg.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(directory + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  if (names.empty()) return {arg};
  std::sort(names.begin(), names.end());
  return names;
}

bool IsSystemHelpSwitch(const std::string& arg) { return arg == "/?"; }
