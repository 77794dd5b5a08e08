#include "file/Tree.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "base/Path.h"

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
  for (;;) {
    // Only errno tells the end of the listing from a failure to read on.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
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
      if (lstat(JoinPath(path, name).c_str(), &st) == 0) kind = KindOf(st.st_mode);
    }
    entries.push_back({name, kind});
  }
  const bool complete = errno == 0;
  closedir(dir);
  return complete;
}
