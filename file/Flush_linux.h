#pragma once

#include <cstdint>

// Whether one syncfs of a filesystem may stand for the fsyncs of the files of
// a group there, on the system whose release uname gives (`release`): only
// where it reports both a failed write-back (Linux 5.8 and later) and a
// failed commit of the filesystem's own (5.17: "vfs: make sync_filesystem
// return errors from ->sync_fs"; before, it may say 0), and where the
// filesystem's own sync ends with a flush of the disk's cache, as its fsync
// does (ext2/3/4, XFS, Btrfs, F2FS). Elsewhere (FAT, FUSE, network and memory
// filesystems) each file is flushed itself. `fsType` is statfs's magic number
// as its 32 bits: on i386 f_type is a signed int, and Btrfs's and F2FS's
// numbers are negative there.
bool SyncfsCovers(std::uint32_t fsType, const char* release);
