/*
 * Walks a folder depth first, sorting each level by name, so the paths come out in the same order
 * whatever order the system lists them in.
 */
#include "file/Tree.h"

#include <algorithm>

#include "base/Path.h"

void AddFilesUnder(const std::string& directory, const std::function<bool(const std::string& name)>& wanted,
                   std::vector<std::string>& paths) {
  std::vector<DirectoryEntry> entries;
  // A listing that fails partway is dropped whole, and the directory goes in as one path instead.
  if (!ReadDirectory(directory, entries)) {
    paths.push_back(directory);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  for (const DirectoryEntry& entry : entries) {
    const std::string path = JoinPath(directory, entry.name);
    if (entry.kind == DirectoryEntry::Kind::Directory) {
      if (entry.named) {
        AddFilesUnder(path, wanted, paths);
      } else {
        paths.push_back(path);
      }
    } else if (entry.kind == DirectoryEntry::Kind::File && wanted(entry.name)) {
      paths.push_back(path);
    }
  }
}
