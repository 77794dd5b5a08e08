#pragma once

#include <string>
#include <vector>

#include "decode/Decode.h"

// The patch files a folder stands for, wherever a folder is given (penu-cli's
// -r, a folder dropped on the window or given to penu.exe). One source per
// platform reads a directory; the walk is shared.

struct DirectoryEntry {
  enum class Kind { File, Directory, Other };
  std::string name;
  Kind kind;  // of the entry itself: a link is Other, whatever it points to
  // False where the name holds characters that the code page cannot (on
  // Windows): `name` then shows them as '?' and opens nothing.
  bool named = true;
};

// The entries of the directory `path`, "." and ".." left out, in no
// particular order. False if it cannot be read, at the start or partway.
bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// Appends every regular file under `directory` whose name holds the marker
// (as OutputPath finds it), in byte order of the names, each directory's
// files and subdirectories sorted together, depth first. Links found on the
// way are not followed. A directory that cannot be read or named is appended
// itself, at its place, where the batch meets it as a file it cannot open;
// so is a patch file that cannot be named. Each is listed with `directory` as
// the folder that stood for it.
void AddPatchFiles(const std::string& directory, std::vector<ListedFile>& files);
