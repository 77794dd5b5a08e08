#include "file/Tree.h"

#include <algorithm>

#include "base/Path.h"
#include "decode/Decode.h"

namespace {

void AddFilesUnder(const std::string& top, const std::string& directory, std::vector<ListedFile>& files) {
  std::vector<DirectoryEntry> entries;
  if (!ReadDirectory(directory, entries)) {
    files.push_back({directory, top});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  for (const DirectoryEntry& entry : entries) {
    const std::string path = JoinPath(directory, entry.name);
    if (entry.kind == DirectoryEntry::Kind::Directory) {
      if (entry.named) {
        AddFilesUnder(top, path, files);
      } else {
        files.push_back({path, top});
      }
    } else if (entry.kind == DirectoryEntry::Kind::File && OutputPath(entry.name) != entry.name) {
      // The marker as the restore finds it: case by case, never inside a
      // double-byte character.
      files.push_back({path, top});
    }
  }
}

}  // namespace

void AddPatchFiles(const std::string& directory, std::vector<ListedFile>& files) {
  AddFilesUnder(directory, directory, files);
}
