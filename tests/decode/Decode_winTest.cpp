#include "decode/Decode.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Names = std::vector<std::string>;

// A handle another program holds on `path` while the object lives.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// "ダ" is 0x83 0x5F: its second byte is '_', so "ダbmoc" holds no marker.
const std::string kDa = "\x83\x5F";
// "表" is 0x95 0x5C: its second byte is '\\'.
const std::string kHyou = "\x95\x5C";

TEST(DecodeWin, RunsUnderCodePage932) { EXPECT_EQ(GetACP(), 932u); }

TEST(DecodeWin, ADoubleByteCharacterEndingInUnderscoreIsNoMarker) {
  EXPECT_EQ(OutputPath(kDa + "bmoc.dat_bmoc"), kDa + "bmoc.dat");
  EXPECT_EQ(OutputPath("a_bmoc" + kDa + "bmoc"), "a" + kDa + "bmoc");

  TempDir dir;
  MakeDirectory(dir / kHyou);
  const std::string input = dir / kHyou + "\\" + kDa + "bmoc.txt_bmoc";
  WriteBytes(input, Deflate("shift-jis"));
  ScriptedQuestion never;
  EXPECT_EQ(DecodeError(input, never), "");
  EXPECT_EQ(ReadBytes(dir / kHyou + "\\" + kDa + "bmoc.txt"), "shift-jis");
  EXPECT_EQ(ListDirectory(dir / kHyou), (Names{kDa + "bmoc.txt", kDa + "bmoc.txt_bmoc"}));
}

TEST(DecodeWin, AnInputOpenForWritingCannotBeOpened) {
  TempDir dir;
  WriteBytes(dir / "w_bmoc", Deflate("data"));
  HeldOpen writer(dir / "w_bmoc", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.ok());
  ScriptedQuestion never;
  EXPECT_EQ(DecodeError(dir / "w_bmoc", never), About(texts::kCannotOpen, dir / "w_bmoc"));
  EXPECT_EQ(dir.List(), (Names{"w_bmoc"}));
}

TEST(DecodeWin, AnOutputHeldOpenElsewhereKeepsItsContent) {
  const struct {
    const char* name;
    DWORD access;
    DWORD share;
  } holders[] = {
      {"no sharing", GENERIC_READ, 0},
      {"read and write sharing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.name);
    TempDir dir;
    WriteBytes(dir / "o_bmoc", Deflate("new"));
    WriteBytes(dir / "o", "old content");
    {
      HeldOpen other(dir / "o", h.access, h.share);
      ASSERT_TRUE(other.ok());
      ScriptedQuestion yes({true});
      EXPECT_EQ(DecodeError(dir / "o_bmoc", yes), About(texts::kCannotCreate, dir / "o"));
    }
    EXPECT_EQ(ReadBytes(dir / "o"), "old content");
    EXPECT_EQ(dir.List(), (Names{"o", "o_bmoc"}));
  }
}

TEST(DecodeWin, AReadOnlyOutputIsNotReplaced) {
  TempDir dir;
  WriteBytes(dir / "r_bmoc", Deflate("new"));
  WriteBytes(dir / "r", "old content");
  SetFileAttributesA((dir / "r").c_str(), FILE_ATTRIBUTE_READONLY);
  ScriptedQuestion yes({true});
  EXPECT_EQ(DecodeError(dir / "r_bmoc", yes), About(texts::kCannotCreate, dir / "r"));
  EXPECT_EQ(ReadBytes(dir / "r"), "old content");
  EXPECT_EQ(dir.List(), (Names{"r", "r_bmoc"}));
}

TEST(DecodeWin, AReplacedFileKeepsItsAttributes) {
  TempDir dir;
  WriteBytes(dir / "h_bmoc", Deflate("new"));
  WriteBytes(dir / "h", "old");
  SetFileAttributesA((dir / "h").c_str(), FILE_ATTRIBUTE_HIDDEN);
  ScriptedQuestion yes({true});
  EXPECT_EQ(DecodeError(dir / "h_bmoc", yes), "");
  EXPECT_EQ(ReadBytes(dir / "h"), "new");
  EXPECT_TRUE(GetFileAttributesA((dir / "h").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace
