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

// The process's umask for the life of the object, the old one back on every path.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

TEST(DecodePosix, ANewFileGetsTheUsualPermissionBits) {
  const struct {
    mode_t mask, mode;
  } cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.mask);
    TempDir dir;
    WriteBytes(dir / "n_bmoc", Deflate("x"));
    {
      Umask mask(c.mask);
      ScriptedQuestion never;
      Decode(dir / "n_bmoc", never);
    }
    EXPECT_EQ(ModeOf(dir / "n"), c.mode);
  }
}

}  // namespace
