#include "cli/FileList.h"

#include "cli/Names.h"
#include "decode/File.h"
#include "decode/Tree.h"

std::vector<std::string> FileList(const std::vector<std::string>& names, bool recursive) {
  std::vector<std::string> files;
  for (const std::string& name : names) {
    for (const std::string& expanded : ExpandWildcards(name)) {
      const std::string full = FullName(expanded);
      if (recursive && Probe(full) == Entry::Directory) {
        AddPatchFiles(full, files);
      } else {
        files.push_back(full);
      }
    }
  }
  return files;
}
