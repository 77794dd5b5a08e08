/*
 * Lists a folder's entries with their kinds through opendir and readdir, and joins paths with a
 * slash. ReadDirectory returns false only where the folder cannot be opened.
 */
#include "decode/Tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include "decode/File.h"

namespace {

DirectoryEntry::Kind KindOf(int mode) {
  if (S_ISREG(mode)) return DirectoryEntry::Kind::File;
  if (S_ISDIR(mode)) return DirectoryEntry::Kind::Directory;
  return DirectoryEntry::Kind::Other;
}

}  // namespace

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry::Kind kind = DirectoryEntry::Kind::Other;
    if (entry->d_type == DT_REG) {
      kind = DirectoryEntry::Kind::File;
    } else if (entry->d_type == DT_DIR) {
      kind = DirectoryEntry::Kind::Directory;
    } else if (entry->d_type == DT_UNKNOWN) {
      // Some filesystems do not say: ask, without following a link.
      struct stat st;
      // Where lstat fails, the entry stays Other, so the walk skips it rather than failing.
      if (lstat(JoinPath(path, name).c_str(), &st) == 0) kind = KindOf(st.st_mode);
    }
    entries.push_back({name, kind});
  }
  closedir(dir);
  return true;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  // An empty `directory` still gets the slash: "" and "x" give "/x".
  const bool endsInSeparator = !directory.empty() && DirectoryOf(directory).size() == directory.size();
  return directory + (endsInSeparator ? "" : "/") + name;
}
