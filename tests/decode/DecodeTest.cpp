/*
 * Tests the restore of a single patch. OutputPath turns an input name into its output name by
 * deleting the "_bmoc" markers, and DecodeError and Restore inflate a raw deflate stream into that
 * name beside the input. The cases check that the restore asks before replacing an existing file
 * and keeps it when the answer is no. They also check that data, open, create, commit and
 * full-disk failures leave any old output byte for byte as it was, with no temporary files behind.
 * The DecodeFile fixture gives each test a fresh folder and a 200000-byte sample together with its
 * deflate stream.
 */
#include "decode/Decode.h"

#include <gtest/gtest.h>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "file/File.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Names = std::vector<std::string>;

// Markers are matched case-sensitively, and text joined by a removal is not matched again:
// "x_bm_bmococ" loses only its inner marker. A name that is only "_bmoc" gives "".
TEST(OutputPath, RemovesEveryMarkerInOnePass) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"sound.dat_bmoc", "sound.dat"},
      {"x_bm_bmococ", "x_bmoc"},  // text a removal joins is not searched again
      {"data_BMOC", "data_BMOC"},
      {"d_bmoc/f.bin_bmoc", "d/f.bin"},
      {"a_bmoc_bmoc.b_bmoc", "a.b"},
      {"_bmoc", ""},
      {"plain.dat", "plain.dat"},
      {"_bmo", "_bmo"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputPath(c.in), c.out) << c.in;
}

class DecodeFile : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string text = Sample(200000, true);
  const std::string stream = Deflate(text);
};

TEST_F(DecodeFile, WritesTheInflatedBytesBesideTheInput) {
  WriteBytes(dir / "sound.dat_bmoc", stream);
  ScriptedQuestion question;
  // The output name was free, so nobody is asked, and the input stays as it was.
  EXPECT_EQ(DecodeError(dir / "sound.dat_bmoc", question), "");
  EXPECT_TRUE(ReadBytes(dir / "sound.dat") == text);
  EXPECT_TRUE(ReadBytes(dir / "sound.dat_bmoc") == stream);
  EXPECT_EQ(dir.List(), (Names{"sound.dat", "sound.dat_bmoc"}));
  EXPECT_EQ(question.asked, 0u);
}

TEST_F(DecodeFile, EmptyInputGivesAnEmptyOutput) {
  WriteBytes(dir / "e_bmoc", "");
  ScriptedQuestion question;
  EXPECT_EQ(DecodeError(dir / "e_bmoc", question), "");
  EXPECT_EQ(ReadBytes(dir / "e"), "");
}

// The "no" run must leave "mine" in place. The "yes" run replaces it, and the folder listing shows
// no temporary file left behind.
TEST_F(DecodeFile, AsksBeforeReplacingAndKeepsTheFileOnNo) {
  WriteBytes(dir / "a.dat_bmoc", stream);
  WriteBytes(dir / "a.dat", "mine");
  ScriptedQuestion no({false});
  EXPECT_EQ(DecodeError(dir / "a.dat_bmoc", no), "");
  EXPECT_EQ(no.asked, 1u);
  EXPECT_EQ(ReadBytes(dir / "a.dat"), "mine");

  ScriptedQuestion yes({true});
  EXPECT_EQ(DecodeError(dir / "a.dat_bmoc", yes), "");
  EXPECT_TRUE(ReadBytes(dir / "a.dat") == text);
  EXPECT_EQ(dir.List(), (Names{"a.dat", "a.dat_bmoc"}));
}

// Without a marker the output name is the input's own name, so the restore asks and then replaces
// the patch with its inflated content.
TEST_F(DecodeFile, ANameWithoutMarkerIsReplacedByItsDecodedContent) {
  WriteBytes(dir / "data_BMOC", stream);
  ScriptedQuestion yes({true});
  EXPECT_EQ(DecodeError(dir / "data_BMOC", yes), "");
  EXPECT_EQ(yes.asked, 1u);
  EXPECT_TRUE(ReadBytes(dir / "data_BMOC") == text);
  EXPECT_EQ(dir.List(), (Names{"data_BMOC"}));
}

TEST_F(DecodeFile, FailuresLeaveTheOldOutputAsItWasAndNothingBehind) {
  const std::string old = Sample(5000, false);
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"malformed data", "\x07garbage", "data error"},
      {"gzip file", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", "data error"},
      {"cut inside a block", stream.substr(0, stream.size() / 3), "unexpected end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "p_bmoc", c.input);
    WriteBytes(dir / "p", old);
    ScriptedQuestion yes({true});
    EXPECT_EQ(DecodeError(dir / "p_bmoc", yes), c.error);
    EXPECT_TRUE(ReadBytes(dir / "p") == old);
    EXPECT_EQ(dir.List(), (Names{"p", "p_bmoc"}));

    // Without an old output, none appears.
    std::remove((dir / "p").c_str());
    // With no old output, nobody is asked, so the script is left empty.
    ScriptedQuestion none;
    EXPECT_EQ(DecodeError(dir / "p_bmoc", none), c.error);
    EXPECT_EQ(dir.List(), (Names{"p_bmoc"}));
  }
}

TEST_F(DecodeFile, NamesThePathItCannotOpenOrCreate) {
  WriteBytes(dir / "x.bin_bmoc", stream);
  MakeDirectory(dir / "x.bin");
  MakeDirectory(dir / "folder_bmoc");
  MakeDirectory(dir / "e_bmoc");
  WriteBytes(dir / "e_bmoc" + kSeparator + "f.bin_bmoc", stream);
  const std::string nested = dir / "e_bmoc" + kSeparator + "f.bin_bmoc";
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"missing input", dir / "none_bmoc", About(texts::kCannotOpen, dir / "none_bmoc")},
      {"directory as input", dir / "folder_bmoc", About(texts::kCannotOpen, dir / "folder_bmoc")},
      {"directory at the output path", dir / "x.bin_bmoc", About(texts::kCannotCreate, dir / "x.bin")},
      {"output directory missing", nested, About(texts::kCannotCreate, dir / "e" + kSeparator + "f.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQuestion never;
    EXPECT_EQ(DecodeError(c.input, never), c.error);
  }
  EXPECT_EQ(dir.List(), (Names{"e_bmoc", "folder_bmoc", "x.bin", "x.bin_bmoc"}));
  EXPECT_EQ(ListDirectory(dir / "e_bmoc"), (Names{"f.bin_bmoc"}));
}

// Nobody was asked about it: the commit leaves it and says it cannot create
// the output, and nothing of the restore is left.
TEST_F(DecodeFile, WhatTakesAFreeNameBeforeTheCommitStays) {
  for (const std::string name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    WriteBytes(dir / name + "_bmoc", stream);
    ScriptedQuestion never;
    NeverStop stop;
    NoProgress progress;
    OutputBounds bounds;
    // Restore leaves the inflated data pending until Commit, so a file or folder created in
    // between takes the name. Commit must then refuse rather than replace it.
    Restored restored = Restore({dir / name + "_bmoc", {}}, bounds, never, stop, progress);
    ASSERT_TRUE(restored.output);
    if (name == "folder") {
      MakeDirectory(dir / name);
    } else {
      WriteBytes(dir / name, "theirs");
    }
    std::string error;
    try {
      restored.output->Commit();
    } catch (const Error& e) {
      error = e.what();
    }
    // Dropping the uncommitted output must discard its temporary data, as the final listing
    // checks.
    restored.output.reset();
    EXPECT_EQ(error, About(texts::kCannotCreate, dir / name));
  }
  EXPECT_EQ(ReadBytes(dir / "file"), "theirs");
  EXPECT_EQ(dir.List(), (Names{"file", "file_bmoc", "folder", "folder_bmoc"}));
}

TEST_F(DecodeFile, AFullDiskLeavesTheOldOutputIntact) {
  MakeDirectory(dir / "small");
  SmallFilesystem fs(dir / "small", 256);
  // The test needs a filesystem limited to 256 KiB; where one cannot be made here, it is skipped.
  if (!fs.available()) GTEST_SKIP() << "skipped: " << fs.why();
  const std::string& small = fs.path();

  // 4 MiB of zeros deflate to a few KiB but cannot be written to 256 KiB.
  const std::string bomb = Deflate(std::string(4 << 20, '\0'), 9);
  const std::string old = Sample(20000, true);
  const std::string input = small + kSeparator + "big_bmoc";
  WriteBytes(input, bomb);
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "with an old output" : "without an output");
    if (existing) WriteBytes(small + kSeparator + "big", old);
    // One "yes" answer is scripted when an old output exists and must be replaced; none otherwise.
    ScriptedQuestion question(std::vector<bool>(existing ? 1 : 0, true));
    EXPECT_EQ(DecodeError(input, question), Ansi(texts::kWriteError));
    EXPECT_EQ(ListDirectory(small), existing ? (Names{"big", "big_bmoc"}) : (Names{"big_bmoc"}));
    if (existing) {
      EXPECT_TRUE(ReadBytes(small + kSeparator + "big") == old);
    }
    std::remove((small + kSeparator + "big").c_str());
  }
}

}  // namespace
