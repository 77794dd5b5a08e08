#include "cli/FileList.h"

#include <algorithm>

#include "cli/Names.h"
#include "decode/Decode.h"
#include "decode/File.h"

namespace {

void AddTree(const std::string& directory, std::vector<std::string>& files) {
  std::vector<DirectoryEntry> entries;
  if (!ReadDirectory(directory, entries)) {
    files.push_back(directory);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  for (const DirectoryEntry& entry : entries) {
    const std::string path = JoinPath(directory, entry.name);
    if (entry.kind == DirectoryEntry::Kind::Directory) {
      AddTree(path, files);
    } else if (entry.kind == DirectoryEntry::Kind::File && OutputPath(entry.name) != entry.name) {
      // The marker as the restore finds it: case by case, never inside a
      // double-byte character.
      files.push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> FileList(const std::vector<std::string>& names, bool recursive) {
  std::vector<std::string> files;
  for (const std::string& name : names) {
    for (const std::string& expanded : ExpandWildcards(name)) {
      const std::string full = FullName(expanded);
      if (recursive && Probe(full) == Entry::Directory) {
        AddTree(full, files);
      } else {
        files.push_back(full);
      }
    }
  }
  return files;
}
