/*
 * Walks a folder tree depth first and appends each regular file whose name OutputPath changes. A
 * folder that cannot be read, or a subfolder entry whose `named` is false, is appended as its own
 * path instead.
 */
#include "decode/Tree.h"

#include <algorithm>

#include "base/Path.h"
#include "decode/Decode.h"

void AddPatchFiles(const std::string& directory, std::vector<std::string>& files) {
  std::vector<DirectoryEntry> entries;
  if (!ReadDirectory(directory, entries)) {
    files.push_back(directory);
    return;
  }
  // Sorting makes the order independent of the system's listing; names compare byte by byte, so
  // "B" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  for (const DirectoryEntry& entry : entries) {
    const std::string path = JoinPath(directory, entry.name);
    if (entry.kind == DirectoryEntry::Kind::Directory) {
      if (entry.named) {
        AddPatchFiles(path, files);
      } else {
        files.push_back(path);
      }
    } else if (entry.kind == DirectoryEntry::Kind::File && OutputPath(entry.name) != entry.name) {
      // The marker as the restore finds it: case by case, never inside a
      // double-byte character.
      files.push_back(path);
    }
  }
}
