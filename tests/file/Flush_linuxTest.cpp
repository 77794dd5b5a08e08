#include "file/Flush_linux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

// One syncfs stands for a group's fsyncs only where it says that a write-back
// or the filesystem's own commit failed, and ends with the disk's flush: a
// release before 5.17, or a sync that may only write pages out, keeps a flush
// for each file.
TEST(SyncfsCovers, OnlyFromLinux517AndOnFilesystemsWhoseSyncFlushesTheDisk) {
  constexpr std::uint32_t kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kF2fs = 0xF2F52010;
  constexpr std::uint32_t kTmpfs = 0x01021994, kFuse = 0x65735546, kFat = 0x4d44, kNfs = 0x6969;
  const struct {
    std::uint32_t type;
    const char* release;
    bool covers;
  } cases[] = {
      {kExt4, "6.1.0-18-amd64", true},      {kExt4, "6.18.44", true},             {kXfs, "5.17.0", true},
      {kBtrfs, "5.17", true},               {kF2fs, "10.0", true},                {kXfs, "5.16.20", false},
      {kExt4, "5.15.0-91-generic", false},  {kBtrfs, "5.10.1", false},            {kXfs, "5.8.0", false},
      {kExt4, "4.19.0-6", false},           {kExt4, "5.1", false},                {kExt4, "", false},
      {kExt4, "six", false},                {kTmpfs, "6.1.0", false},             {kFuse, "6.1.0", false},
      {kFat, "6.1.0", false},               {kNfs, "6.1.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.covers, SyncfsCovers(c.type, c.release)) << std::hex << c.type << " on " << c.release;
  }
}
