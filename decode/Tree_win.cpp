#include "decode/Tree.h"

#include <windows.h>

#include "decode/File.h"

namespace {

// Links and junctions lead out of the tree, or round in it: they are not
// followed. A reparse point is followed only where Microsoft's tag says it
// holds its own content, as files kept in the cloud do; Wine shows a link of
// the host with a tag no Windows gives.
bool IsLink(const WIN32_FIND_DATAA& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  const DWORD tag = found.dwReserved0;
  return !IsReparseTagMicrosoft(tag) || IsReparseTagNameSurrogate(tag);
}

}  // namespace

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(JoinPath(path, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    DirectoryEntry::Kind kind = DirectoryEntry::Kind::File;
    if (IsLink(found)) {
      kind = DirectoryEntry::Kind::Other;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = DirectoryEntry::Kind::Directory;
    }
    entries.push_back({name, kind});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  const bool endsInSeparator = !directory.empty() && DirectoryOf(directory).size() == directory.size();
  return directory + (endsInSeparator ? "" : "\\") + name;
}
