#include "file/Tree_win.h"

#include <windows.h>

#include <utility>

#include "base/Ansi_win.h"
#include "base/Path.h"

namespace {

// Links and junctions lead out of the tree, or round in it: they are not
// followed. A reparse point is followed only where Microsoft's tag says it
// holds its own content, as files kept in the cloud do; Wine shows a link of
// the host with a tag no Windows gives.
bool IsLink(const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  const DWORD tag = found.dwReserved0;
  return !IsReparseTagMicrosoft(tag) || IsReparseTagNameSurrogate(tag);
}

}  // namespace

bool FindEntries(const std::string& pattern, std::vector<DirectoryEntry>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Wide(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry{{}, DirectoryEntry::Kind::File};
    if (IsLink(found)) {
      entry.kind = DirectoryEntry::Kind::Other;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = DirectoryEntry::Kind::Directory;
    }
    entry.named = AnsiName(name, entry.name);
    // A file's short name would lose the marker; a folder's leads to its files.
    std::string shortName;
    if (!entry.named && entry.kind == DirectoryEntry::Kind::Directory && found.cAlternateFileName[0] != L'\0' &&
        AnsiName(found.cAlternateFileName, shortName)) {
      entry.name = std::move(shortName);
      entry.named = true;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  return FindEntries(JoinPath(path, "*"), entries);
}
