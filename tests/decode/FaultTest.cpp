#include "decode/Decode.h"

#include <gtest/gtest.h>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Inflate.h"
#include "file/Writer.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Names = std::vector<std::string>;

TEST(Fault, AFileDecodedOntoItselfStaysWholeWhenDecodingFails) {
  const std::string stream = Deflate(Sample(300000, false));
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"malformed data", "\x07" + stream, "data error"},
      {"cut after many pieces of output", stream.substr(0, stream.size() - 100), "unexpected end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "data_BMOC", c.content);
    ScriptedQuestion yes({true});
    EXPECT_EQ(DecodeError(dir / "data_BMOC", yes), c.error);
    EXPECT_EQ(yes.asked, 1u);
    EXPECT_TRUE(ReadBytes(dir / "data_BMOC") == c.content);
    EXPECT_EQ(dir.List(), (Names{"data_BMOC"}));
  }
}

long long Pages(size_t bytes) { return static_cast<long long>((bytes + 4095) / 4096 * 4096); }

// The output lands on a small filesystem of its own, beside another file that
// has taken most of it; the patch sits outside, in small_bmoc.
TEST(Fault, ADiskThatFillsUpPartWayLeavesEveryFileAsItWas) {
  // Inflate writes pieces of its own size, and the output goes out in larger
  // ones, beside the inflate once there are several; tmpfs hands out pages of
  // 4 KiB.
  constexpr long long kPiece = kInflateOutputPiece;
  constexpr long long kLarge = kWriterPiece;
  const struct {
    const char* name;
    long long room;  // free bytes once the other file and any old output are in
    bool old;
    long long size;  // of the decoded output
  } cases[] = {
      {"full inside a piece", 3 * kPiece + 20480, false, 3 * kPiece + 20480 + 50000},
      {"full inside a piece, an old output in place", 3 * kPiece + 20480, true, 6 * kPiece},
      {"full at the end of a piece", 3 * kPiece, true, 3 * kPiece + 1},
      {"the output takes the last byte", 3 * kPiece + 20480, true, 3 * kPiece + 20480},
      {"full while written beside", 3 * kLarge + 20480, false, 7 * kLarge},
      {"full while written beside, an old output in place", 3 * kLarge + 20480, true, 7 * kLarge},
      {"full in the last, partial piece", 3 * kLarge + 20480, true, 3 * kLarge + 20480 + 1},
      {"a large output takes the last byte", 3 * kLarge + 20480, true, 3 * kLarge + 20480},
  };
  const std::string old = Sample(30000, true, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string small = dir / "small";
    MakeDirectory(small);
    MakeDirectory(dir / "small_bmoc");
    SmallFilesystem fs(small, 8192);
    if (!fs.available()) GTEST_SKIP() << "skipped: " << fs.why();

    if (c.old) WriteBytes(small + kSeparator + "out", old);
    // Not a whole number of pages, so its last page is only partly used.
    const long long taken = fs.FreeBytes() - c.room;
    ASSERT_GT(taken, 4096);
    const std::string other = Sample(static_cast<size_t>(taken - 123), false, 3);
    WriteBytes(small + kSeparator + "other", other);
    ASSERT_EQ(fs.FreeBytes(), c.room) << "tmpfs counts its space in another way";

    // Text that repeats within the window deflates small whatever the piece.
    std::string content = Sample(5000, true, 4);
    while (content.size() < static_cast<size_t>(c.size)) content += content;
    content.resize(static_cast<size_t>(c.size));
    const std::string patch = Deflate(content);
    ASSERT_LE(patch.size(), 65536u) << "read in one go, the output goes out in whole pieces";
    const std::string input = dir / "small_bmoc" + kSeparator + "out_bmoc";
    WriteBytes(input, patch);
    const bool fits = c.size <= c.room;
    ScriptedQuestion question(std::vector<bool>(c.old ? 1 : 0, true));
    EXPECT_EQ(DecodeError(input, question), fits ? "" : Ansi(texts::kWriteError));
    EXPECT_EQ(question.asked, c.old ? 1u : 0u);

    EXPECT_EQ(ListDirectory(small), c.old || fits ? (Names{"other", "out"}) : (Names{"other"}));
    EXPECT_TRUE(ReadBytes(small + kSeparator + "other") == other);
    if (fits) {
      EXPECT_TRUE(ReadBytes(small + kSeparator + "out") == content);
    } else if (c.old) {
      EXPECT_TRUE(ReadBytes(small + kSeparator + "out") == old);
    }
    // No temporary file, seen or unseen, still holds space.
    const long long freed = c.old && fits ? Pages(old.size()) : 0;
    EXPECT_EQ(fs.FreeBytes(), c.room + freed - (fits ? Pages(content.size()) : 0));
  }
}

// Root writes through permission bits, so only a read-only mount shows this.
TEST(Fault, NothingIsCreatedOnAReadOnlyDisk) {
  const std::string content = Sample(100000, true, 5);
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "an old output in place" : "no output yet");
    TempDir dir;
    const std::string ro = dir / "ro";
    MakeDirectory(ro);
    const std::string input = ro + kSeparator + "a.dat_bmoc";
    const std::string output = ro + kSeparator + "a.dat";
    SmallFilesystem fs(ro, 1024);
    if (!fs.available()) GTEST_SKIP() << "skipped: " << fs.why();
    WriteBytes(input, Deflate(content));
    if (old) WriteBytes(output, "old content");
    fs.MakeReadOnly();
    if (!fs.available()) GTEST_SKIP() << "skipped: " << fs.why();
    const Names before = ListDirectory(ro);

    ScriptedQuestion question(std::vector<bool>(old ? 1 : 0, true));
    EXPECT_EQ(DecodeError(input, question), About(texts::kCannotCreate, output));
    EXPECT_EQ(question.asked, old ? 1u : 0u);
    EXPECT_EQ(ListDirectory(ro), before);
    EXPECT_EQ(ReadBytes(output), old ? "old content" : "<missing>");
  }
}

}  // namespace
