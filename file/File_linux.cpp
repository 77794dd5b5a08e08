#include "file/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "base/Error.h"
#include "base/Path.h"
#include "base/Texts.h"
#include "base/WriteAll.h"
#include "file/Flush_linux.h"
#include "file/Writer.h"

namespace {

// The system's words for `error`; safe on any thread.
std::string Reason(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

void ThrowSystem(const char* text, const std::string& path, unsigned long error) {
  const int code = static_cast<int>(error);
  // The files that wait in a group hold descriptors: their commit frees some.
  if (code == EMFILE || code == ENFILE) throw NoHandles(text, path, Reason(code));
  ThrowAbout(text, path, Reason(code));
}

namespace {

// Repeats a system call that a signal ended before it was done: no signal
// handler of ours asks for more than a look at its flag.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int n = getgroups(count, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether `st` is marked read-only for this process. Its permission bits
// decide, as Windows' read-only attribute does for every user, not access():
// that lets root write anything. The bits of the class the process falls in
// (owner, group, others) count; root stands in every class, so a file is
// read-only to it when no class may write it.
bool MarkedReadOnly(const struct stat& st) {
  if (geteuid() == 0) return (st.st_mode & 0222) == 0;
  if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) == 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

// Whether the entry `entry` at `path` may not be replaced: it is or leads to
// a directory, or it is itself marked read-only. A link is never marked: what
// is replaced is the link, and what it leads to stays as it is.
bool Refused(const std::string& path, const struct stat& entry) {
  if (!S_ISLNK(entry.st_mode)) return S_ISDIR(entry.st_mode) || MarkedReadOnly(entry);
  struct stat target;
  return stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

// The system's word for why: a directory, or a file marked read-only.
int RefusedError(const std::string& path, const struct stat& entry) {
  struct stat target;
  const bool directory = S_ISDIR(entry.st_mode) || (S_ISLNK(entry.st_mode) && stat(path.c_str(), &target) == 0);
  return directory ? EISDIR : EACCES;
}

}  // namespace

Entry Probe(const std::string& path) {
  // The entry first: a missing output, the usual case, costs one call.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Entry::None;
  // A link that leads nowhere is still a name a Yes would take over.
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) return Entry::File;
  return S_ISDIR(st.st_mode) ? Entry::Directory : Entry::File;
}

std::string FullName(const std::string& path) { return path; }

bool PlainFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t OutputsThatMayWait() {
  static const bool raised = [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }();
  (void)raised;
  // The input, a folder's flush and the system's own few.
  constexpr size_t kReserve = 8;
  constexpr size_t kPlenty = 4096;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kPlenty) return kPlenty;
  // Few enough to look at each: the descriptors held now are taken.
  const int allowed = static_cast<int>(limit.rlim_cur);
  int open = 0;
  for (int fd = 0; fd < allowed; ++fd) open += fcntl(fd, F_GETFD) != -1;
  const size_t free = static_cast<size_t>(allowed - open);
  return free > kReserve ? free - kReserve : 0;
}

std::string ResolvedFolder(const std::string& folder) {
  char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

InputFile::InputFile(const std::string& path, OnInterrupt interrupted)
    : path_(path), interrupted_(std::move(interrupted)) {
  // Opening a FIFO waits for its writer.
  for (;;) {
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ >= 0 || errno != EINTR) break;
    if (interrupted_) interrupted_();
  }
  if (handle_ < 0) ThrowSystem(texts::kCannotOpen, path_, errno);
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    Close();
    ThrowSystem(texts::kCannotOpen, path_, error);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { Close(); }

size_t InputFile::Read(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowSystem(texts::kCannotOpen, path_, errno);
    // Nothing was read: the input goes on where it was.
    if (interrupted_) interrupted_();
  }
}

void InputFile::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace {

// A name for a temporary file in `directory` that no other run is likely to
// have chosen; a clash is retried by the caller.
std::string TempName(const std::string& directory) {
  static std::atomic<unsigned> counter{0};
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                         (static_cast<unsigned long long>(getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;  // every bit of the inputs reaches the letters
  x ^= x >> 33;
  char name[] = ".penu-XXXXXX";
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (char* c = name + 6; *c; ++c, x /= 62) *c = kLetters[x % 62];
  return directory + name;
}

constexpr int kTries = 100;

// Whether `name` is one that TempName makes.
bool IsTempName(const char* name) {
  static const char kPrefix[] = ".penu-";
  if (std::strncmp(name, kPrefix, 6) != 0 || std::strlen(name) != 12) return false;
  return std::all_of(name + 6, name + 12, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// A named temporary file is held under an exclusive flock for as long as it
// has its name, so that a sweep (below) leaves it alone: flock's locks
// conflict between any two opens, fcntl's not within one process. Where the
// filesystem takes no locks nobody can take one either, and a sweep removes
// nothing there.
void Hold(int fd) { Retried([&] { return flock(fd, LOCK_EX); }); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file open as `fd` still has the name `name`: a sweep may have
// removed it between its creation and our lock.
bool StillNamed(int fd, const std::string& name) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(held, named);
}

// Removes from `directory` the temporary files that a killed run or a power
// cut left: those no process holds. A file is removed only while we hold its
// lock and its name still leads to it, so the one a running penu has just
// created and not yet locked is seen again, taken, by its maker (StillNamed).
void Sweep(const std::string& directory) {
  DIR* folder = opendir(directory.empty() ? "." : directory.c_str());
  if (!folder) return;
  while (const dirent* entry = readdir(folder)) {
    if (!IsTempName(entry->d_name)) continue;
    const std::string name = directory + entry->d_name;
    const int fd = Retried([&] { return open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name)) {
      unlink(name.c_str());
    }
    close(fd);
  }
  closedir(folder);
}

// Sweeps `directory` the first time this run names a temporary file there,
// before it has one of its own there: a sweep never meets our own files,
// where a filesystem's locks (NFS's, made of fcntl's) do not tell them apart.
void SweepOnce(const std::string& directory) {
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> swept;
  struct stat st;
  if (stat(directory.empty() ? "." : directory.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (swept.insert({st.st_dev, st.st_ino}).second) Sweep(directory);
}

// Gives the unnamed file open as `fd` the name `name` if it is free; 0 or -1
// as link() does.
int LinkName(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return Retried([&] { return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); });
}

// What link() says on a filesystem that has no links (FAT, exFAT, some FUSE).
bool NoLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// Moves the named file `from` to `to` if `to` is free; 0 or -1 as rename()
// does. Where the rename itself cannot refuse to replace (EINVAL), a link
// can, and the old name goes after it. Where neither can (an exFAT stick
// through FUSE), the name is looked at just before a plain rename: a file
// made there in between is replaced.
int MoveIfFree(const std::string& from, const std::string& to) {
  const int moved =
      Retried([&] { return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); });
  if (moved == 0 || (errno != EINVAL && errno != ENOSYS)) return moved;
  if (Retried([&] { return link(from.c_str(), to.c_str()); }) == 0) {
    unlink(from.c_str());  // a failure leaves a second name of the placed file
    return 0;
  }
  if (!NoLinks(errno)) return -1;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return -1;
  }
  return Retried([&] { return rename(from.c_str(), to.c_str()); });
}

// Which file `st` is, found at `path`.
FileId IdOf(const struct stat& st, const std::string& path) {
  struct statfs fs;
  const bool byName = statfs(DirectoryOf(path).empty() ? "." : DirectoryOf(path).c_str(), &fs) == 0 &&
                      static_cast<std::uint32_t>(fs.f_type) == 0x65735546;  // FUSE
  return {static_cast<std::uint64_t>(st.st_dev), byName ? 0 : static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, true};
}

// The commit's three steps that put the new file in place: a new file is
// linked to its name; a replacement is named, then renamed over the old file.

// A new file takes the name `path` only while it is free: a file that took it
// since the restore began is someone else's and stays.
void LinkNew(int fd, const std::string& tempPath, const std::string& path) {
  const int placed = tempPath.empty() ? LinkName(fd, path) : MoveIfFree(tempPath, path);
  if (placed == 0) return;
  if (errno != EEXIST) ThrowSystem(texts::kCannotCreate, path, errno);
  // Taken: by which file, as this filesystem's own rules find the name.
  struct stat holder;
  throw NameTaken(texts::kCannotCreate, path, Reason(EEXIST),
                  lstat(path.c_str(), &holder) == 0 ? IdOf(holder, path) : FileId{});
}

// An unnamed replacement is given a name of its own beside `path` for the
// rename over the old file.
std::string NameReplacement(int fd, const std::string& path) {
  Hold(fd);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::string name = TempName(DirectoryOf(path));
    if (LinkName(fd, name) == 0) return name;
    if (errno != EEXIST) break;
  }
  ThrowSystem(texts::kCannotCreate, path, errno);
}

// The replacement takes the old file's place in one step.
void RenameOver(const std::string& tempPath, const std::string& path) {
  if (Retried([&] { return rename(tempPath.c_str(), path.c_str()); }) != 0) {
    ThrowSystem(texts::kCannotCreate, path, errno);
  }
}

// Gives the attributes of the entry `old` that is replaced to the new file
// `fd`: a regular file's owner and permission bits, never a set-user-ID or
// set-group-ID bit, for the content is from outside. A link or anything
// else gives nothing: the new file keeps a new file's bits under the umask.
void KeepAttributes(int fd, const struct stat& old, const std::string& path) {
  if (!S_ISREG(old.st_mode)) return;
  // A file that cannot stay its owner's (EPERM; EINVAL for an owner unknown
  // to our user namespace) becomes ours.
  if (Retried([&] { return fchown(fd, old.st_uid, old.st_gid); }) != 0 && errno != EPERM && errno != EINVAL) {
    ThrowSystem(texts::kCannotCreate, path, errno);
  }
  const mode_t mode = old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (Retried([&] { return fchmod(fd, mode); }) != 0) ThrowSystem(texts::kCannotCreate, path, errno);
}

}  // namespace

// A folder we may write but not read cannot be opened for the flush, and some
// filesystems cannot flush a folder: there the names are as safe as the
// filesystem makes them. Anything else is the disk's failure.
void FlushFolder(const std::string& directory) {
  const int folder = Retried(
      [&] { return open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (folder < 0) {
    if (errno == EACCES || errno == EPERM) return;
    ThrowAbout(texts::kWriteError, directory, Reason(errno));
  }
  const int flushed = Retried([&] { return fsync(folder); });
  const int error = errno;
  close(folder);
  if (flushed != 0 && error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
    ThrowAbout(texts::kWriteError, directory, Reason(error));
  }
}

bool SyncfsCovers(std::uint32_t fsType, const char* release) {
  int major = 0, minor = 0;
  if (std::sscanf(release, "%d.%d", &major, &minor) != 2) return false;
  if (major < 5 || (major == 5 && minor < 17)) return false;
  switch (fsType) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
      return true;
    default:
      return false;
  }
}

namespace {

const char* KernelRelease() {
  static const std::string release = [] {
    struct utsname name;
    return uname(&name) == 0 ? std::string(name.release) : std::string();
  }();
  return release.c_str();
}

// What a write-back that could not start says of data already handed over.
bool LostWrite(int error) { return error == EIO || error == ENOSPC || error == EDQUOT; }

}  // namespace

namespace {

// Whether the open files show under /proc, by which an unnamed one is named:
// once seen there, they do for the rest of the run.
bool ProcHasFiles(int fd) {
  static std::atomic<bool> seen{false};
  if (seen) return true;
  seen = access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0;
  return seen;
}

}  // namespace

void CheckCreatable(const std::string& path, Replace replace) {
  struct stat entry;
  if (replace == Replace::Allowed && lstat(path.c_str(), &entry) == 0 && Refused(path, entry)) {
    ThrowSystem(texts::kCannotCreate, path, RefusedError(path, entry));
  }
  const std::string directory = DirectoryOf(path);
  const Entry folder = Probe(directory.empty() ? "." : directory);
  if (folder != Entry::Directory) ThrowSystem(texts::kCannotCreate, path, folder == Entry::None ? ENOENT : ENOTDIR);
}

namespace {

// The temporary file as a Writer sees it.
class DescriptorTarget : public WriteTarget {
 public:
  explicit DescriptorTarget(int fd = -1) : fd_(fd) {}
  bool Write(const unsigned char* data, size_t size) override { return WriteAll(fd_, data, size); }
  // A flush of all that is written, on the write-back's own thread, not a
  // range only queued for writing: the commit's fsync must find the data and
  // the file's block allocations on the disk already, not wait for them.
  // A failure is the disk's: the commit's fsync would not report it again.
  Outcome StartWriteBack(std::uint64_t, std::uint64_t) override {
    return Retried([&] { return fdatasync(fd_); }) == 0 ? Started : Failed;
  }

 private:
  int fd_;
};

}  // namespace

struct OutputFile::Platform {
  DescriptorTarget target;
  // Whether FlushData found an entry at the path to replace.
  bool replacing = false;
  // Whether FlushData left the file's fsync to FinishFlush, where one syncfs
  // of the group's filesystem may stand for it.
  bool deferred = false;
  // Whether that syncfs may stand for the file's fsync (-1 until looked at),
  // and the filesystem's device.
  int shares = -1;
  unsigned long device = 0;

  // Looks once.
  bool SharesFlush(int fd) {
    if (shares < 0) {
      struct statfs fs;
      struct stat file;
      shares = fstatfs(fd, &fs) == 0 && SyncfsCovers(static_cast<std::uint32_t>(fs.f_type), KernelRelease()) &&
               fstat(fd, &file) == 0;
      if (shares) device = static_cast<unsigned long>(file.st_dev);
    }
    return shares > 0;
  }
};

OutputFile::OutputFile(const std::string& path, Replace replace)
    : path_(path), replace_(replace), handle_(-1), platform_(std::make_unique<Platform>()) {
  // Refused at once rather than after the whole restore; Commit looks again.
  CheckCreatable(path_, replace_);
  const std::string directory = DirectoryOf(path_);
  // An unnamed file vanishes with the process however it ends; it is named
  // only at the commit, through /proc. Mode 0666 lets the kernel apply the
  // umask (or the directory's default ACL), as for any new file.
  handle_ = Retried(
      [&] { return open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
  if (handle_ >= 0 && ProcHasFiles(handle_)) {
    StartWriter();
    return;
  }
  if (handle_ < 0 && (errno == EMFILE || errno == ENFILE)) ThrowSystem(texts::kCannotCreate, path_, errno);
  CloseTemp();
  // The filesystem refuses unnamed files (or /proc is missing): a named one,
  // removed on every path but a killed process or a power cut, and what
  // those left in the folder goes first.
  SweepOnce(directory);
  for (int attempt = 0; attempt < kTries && handle_ < 0; ++attempt) {
    const std::string name = TempName(directory);
    const int fd = Retried([&] { return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    Hold(fd);
    if (!StillNamed(fd, name)) {  // swept by another run before our lock
      close(fd);
      continue;
    }
    handle_ = fd;
    tempPath_ = name;
  }
  if (handle_ < 0) ThrowSystem(texts::kCannotCreate, path_, errno);
  StartWriter();
}

void OutputFile::StartWriter() {
  platform_->target = DescriptorTarget(static_cast<int>(handle_));
  writer_ = std::make_unique<Writer>(platform_->target);
}

OutputFile::~OutputFile() {
  writer_.reset();
  // Removed while its lock still keeps a sweep away from the name.
  if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
  CloseTemp();
}

void OutputFile::Commit() {
  FlushData();
  SharedFlush alone;
  FinishFlush(alone);
  Place();
  FlushFolder(DirectoryOf(path_));
}

void OutputFile::FlushData() {
  const bool straight = writer_ && writer_->Straight();
  FinishWrites();
  const int fd = static_cast<int>(handle_);
  // The entry itself is what is replaced, a link too, never what it leads to:
  // one look at it decides and gives the attributes, before the flush that
  // must cover them.
  struct stat old;
  platform_->replacing = replace_ == Replace::Allowed && lstat(path_.c_str(), &old) == 0;
  if (platform_->replacing) {
    if (Refused(path_, old)) ThrowSystem(texts::kCannotCreate, path_, RefusedError(path_, old));
    KeepAttributes(fd, old, path_);
  }
  if (platform_->SharesFlush(fd)) {
    // The flush waits for the commit, which knows whether the file shares it.
    // A large file's pages start for the disk now, beside the restores after
    // it; a small one's with the group's syncfs, on the committing thread,
    // rather than on the caller's, which restores the next files meanwhile.
    if (!straight && sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && LostWrite(errno)) {
      ThrowAbout(texts::kWriteError, path_);
    }
    platform_->deferred = true;
    return;
  }
  if (Retried([&] { return fsync(fd); }) != 0) ThrowAbout(texts::kWriteError, path_);
}

bool OutputFile::QuickFlush() {
  return writer_ && writer_->Straight() && platform_->SharesFlush(static_cast<int>(handle_));
}

// A group's files on one filesystem share one syncfs, called through the
// first of them: it reports a failed write-back of any file opened since.
void OutputFile::FinishFlush(SharedFlush& shared) {
  if (!platform_->deferred) return;
  platform_->deferred = false;
  const int fd = static_cast<int>(handle_);
  if (shared.files <= 1) {
    if (Retried([&] { return fsync(fd); }) != 0) ThrowAbout(texts::kWriteError, path_);
    return;
  }
  auto& volumes = shared.volumes;
  const unsigned long device = platform_->device;
  if (std::find(volumes.begin(), volumes.end(), device) != volumes.end()) return;
  if (Retried([&] { return syncfs(fd); }) != 0) ThrowAbout(texts::kWriteError, path_);
  volumes.push_back(device);
}

void OutputFile::Place() {
  const int fd = static_cast<int>(handle_);
  struct stat self;
  if (fstat(fd, &self) == 0) placed_ = IdOf(self, path_);
  if (!platform_->replacing) {
    LinkNew(fd, tempPath_, path_);
  } else {
    if (tempPath_.empty()) tempPath_ = NameReplacement(fd, path_);
    RenameOver(tempPath_, path_);
  }
  committed_ = true;
  // Since the fsync nothing is left for a close to report; until the name
  // was the output's, the open file kept its lock.
  CloseTemp();
}

void OutputFile::FlushName(SharedFlush&) {}

void OutputFile::CloseTemp() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}
