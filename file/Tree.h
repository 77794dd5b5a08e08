#pragma once

#include <functional>
#include <string>
#include <vector>

// The files under a folder, wherever one is given (penu-cli's -r, a folder
// dropped on the window or given to penu.exe). One source per platform reads
// a directory; the walk is shared.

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

// Appends the path of every regular file under `directory` whose name (its
// last part) `wanted` takes, in byte order of the names, each directory's
// files and subdirectories sorted together, depth first. Links found on the
// way are not followed. A directory that cannot be read or named is appended
// itself, at its place, where a reader meets it as a file it cannot open; so
// is a wanted file that cannot be named.
void AddFilesUnder(const std::string& directory, const std::function<bool(const std::string& name)>& wanted,
                   std::vector<std::string>& paths);
