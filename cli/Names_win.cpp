#include "cli/Names.h"

#include <windows.h>

#include <algorithm>

#include "decode/File.h"

namespace {

// Links and junctions lead out of the tree, or round in it: -r does not
// follow them. A reparse point is followed only where Microsoft's tag says it
// holds its own content, as files kept in the cloud do; Wine shows a link of
// the host with a tag no Windows gives.
bool IsLink(const WIN32_FIND_DATAA& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  const DWORD tag = found.dwReserved0;
  return !IsReparseTagMicrosoft(tag) || IsReparseTagNameSurrogate(tag);
}

// Calls `take` for every entry FindFirstFileA finds for `pattern` but "." and
// "..". False if the search fails for another reason than finding nothing.
template <typename Take>
bool Find(const std::string& pattern, Take take) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") take(found);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

}  // namespace

std::vector<std::string> ExpandWildcards(const std::string& arg) {
  const std::string directory = DirectoryOf(arg);
  // Neither character is a trail byte of a double-byte character.
  if (arg.find_first_of("*?", directory.size()) == std::string::npos) return {arg};
  std::vector<std::string> names;
  Find(arg, [&](const WIN32_FIND_DATAA& found) { names.push_back(directory + found.cFileName); });
  if (names.empty()) return {arg};
  std::sort(names.begin(), names.end());
  return names;
}

bool IsSystemHelpSwitch(const std::string& arg) { return arg == "/?"; }

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  return Find(JoinPath(path, "*"), [&](const WIN32_FIND_DATAA& found) {
    DirectoryEntry::Kind kind = DirectoryEntry::Kind::File;
    if (IsLink(found)) {
      kind = DirectoryEntry::Kind::Other;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = DirectoryEntry::Kind::Directory;
    }
    entries.push_back({found.cFileName, kind});
  });
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  const bool endsInSeparator = !directory.empty() && DirectoryOf(directory).size() == directory.size();
  return directory + (endsInSeparator ? "" : "\\") + name;
}
