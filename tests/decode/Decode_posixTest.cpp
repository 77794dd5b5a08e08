#include "decode/Decode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(DecodePosix, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  WriteBytes(dir / "s.sh_bmoc", Deflate("#!/bin/sh\n"));
  WriteBytes(dir / "s.sh", "old");
  chmod((dir / "s.sh").c_str(), 0751);
  ScriptedQuestion yes({true});
  Decode(dir / "s.sh_bmoc", yes);
  EXPECT_EQ(ReadBytes(dir / "s.sh"), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(dir / "s.sh"), 0751u);
}

TEST(DecodePosix, ANewFileGetsTheUsualPermissionBits) {
  TempDir dir;
  WriteBytes(dir / "n_bmoc", Deflate("x"));
  const mode_t mask = umask(022);
  ScriptedQuestion never;
  Decode(dir / "n_bmoc", never);
  umask(mask);
  EXPECT_EQ(ModeOf(dir / "n"), 0644u);
}

}  // namespace
