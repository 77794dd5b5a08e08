#include "decode/PatchFiles.h"

#include "file/Tree.h"

void AddPatchFiles(const std::string& directory, std::vector<ListedFile>& files) {
  std::vector<std::string> paths;
  // The marker as the restore finds it: case by case, never inside a
  // double-byte character.
  AddFilesUnder(directory, [](const std::string& name) { return OutputPath(name) != name; }, paths);
  for (std::string& path : paths) files.push_back({std::move(path), directory});
}
