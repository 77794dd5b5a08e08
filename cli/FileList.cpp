/*
 * Turns command-line names into files in the order given: patterns expand to their matches, each
 * name is made full, and with recursion a directory adds its patch files.
 */
#include "cli/FileList.h"

#include "cli/Names.h"
#include "decode/PatchFiles.h"
#include "file/File.h"

std::vector<ListedFile> FileList(const std::vector<Argument>& names, bool recursive) {
  std::vector<ListedFile> files;
  for (const Argument& name : names) {
    const std::vector<std::string> expanded = name.pattern ? ExpandWildcards(name.text) : std::vector{name.text};
    for (const std::string& one : expanded) {
      const std::string full = FullName(one);
      if (recursive && Probe(full) == Entry::Directory) {
        AddPatchFiles(full, files);
      } else {
        files.push_back({full, {}});
      }
    }
  }
  return files;
}
