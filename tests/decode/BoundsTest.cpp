// A patch set from the internet names its own folders: the marker's removal
// must never take a restore out of the set.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Decode.h"
#include "decode/DecodeFiles.h"
#include "decode/PatchFiles.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(OutputLeaves, WhereTheRemovalMakesAFolderNameLeadElsewhere) {
  const struct {
    const char* path;  // '/' stands for the system's separator
    bool leaves;
    bool leavesOnWindows;
  } cases[] = {
      {"set/.._bmoc/x_bmoc", true, true},
      {"set/._bmoc/x_bmoc", true, true},
      {"_bmoc/x_bmoc", true, true},  // an empty first name: the root
      {"set/_bmoc/x_bmoc", true, true},
      {"set/x/_bmoc", true, true},  // the output would be the folder
      {"set/._bmoc_bmoc./x_bmoc", true, true},
      {"set/.. _bmoc/x_bmoc", false, true},  // trailing dots and spaces go on Windows
      {"set/..._bmoc/x_bmoc", false, true},
      {"set/. _bmoc./x_bmoc", false, true},
      {"../set/x_bmoc", false, false},  // as the user gave it
      {"set/a_bmoc/b_bmoc/x.dat_bmoc", false, false},
      {"set/.a_bmoc/x_bmoc", false, false},
      {"set/a.._bmoc/x_bmoc", false, false},
      {"set/x_bm_bmococ", false, false},
      {"x.dat_bmoc", false, false},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    for (char& ch : path) {
      if (ch == '/') ch = kSeparator;
    }
    EXPECT_EQ(OutputLeaves(path), kWindows ? c.leavesOnWindows : c.leaves) << c.path;
  }
}

class Bounds : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir / "home");
    MakeDirectory(dir / "startup");
    MakeDirectory(set);
    std::string folder = set;
    for (const char* name : {".._bmoc", ".._bmoc", "startup"}) {
      folder += kSeparator + std::string(name);
      MakeDirectory(folder);
    }
    evil = folder + kSeparator + "evil.bat_bmoc";
    WriteBytes(evil, Deflate("echo owned"));
    // Listed before the folders ('-' sorts before '.').
    good = Patch(dir, "home" + std::string(1, kSeparator) + "patch" + kSeparator + "-good.dat", "fine");
  }

  // The error a list of `files` ends with, after checking that it asked
  // nothing and wrote nothing outside the set.
  std::string Run(const std::vector<ListedFile>& files) {
    ScriptedQuestion never;
    RecordingCounter counter;
    NeverStop stop;
    NoProgress progress;
    std::string error;
    try {
      DecodeFiles(files, counter, never, stop, progress);
    } catch (const Error& e) {
      error = e.what();
      EXPECT_EQ(e.Reason(), Ansi(texts::kLeavesFolder));
    }
    EXPECT_EQ(ListDirectory(dir / "startup"), std::vector<std::string>{});
    return error;
  }

  // What would be written: set/../../startup/evil.bat.
  std::string Refusal() const { return About(texts::kCannotCreate, OutputPath(evil)); }

  TempDir dir;
  const std::string set = dir / "home" + kSeparator + "patch";
  std::string evil, good;
};

TEST_F(Bounds, AFolderNamedDotDotIsRefusedHoweverTheFileComes) {
  EXPECT_EQ(Run({{evil, {}}}), Refusal()) << "a name";
  std::vector<ListedFile> walked;
  AddPatchFiles(set, walked);
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(Run(walked), Refusal()) << "a folder";
  // The files before it are restored; nothing after it.
  EXPECT_EQ(ReadBytes(OutputPath(good)), "fine");

  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(set);
  const std::string relative = evil.substr(set.size() + 1);
  const std::string relativeError = Run({{relative, {}}});
  std::filesystem::current_path(was);
  EXPECT_EQ(relativeError, About(texts::kCannotCreate, OutputPath(relative))) << "a relative name";
}

TEST_F(Bounds, ACheckFindsTheSameRefusal) {
  OutputBounds bounds;
  NeverStop stop;
  NoProgress progress;
  try {
    Check({evil, set}, bounds, stop, progress);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), Refusal());
    EXPECT_EQ(e.Reason(), Ansi(texts::kLeavesFolder));
  }
}

TEST_F(Bounds, AnEmptyFirstNameIsNotTheRoot) {
  MakeDirectory(dir / "_bmoc");
  WriteBytes(dir / "_bmoc" + kSeparator + "penu-bounds-test_bmoc", Deflate("root"));
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string relative = "_bmoc" + std::string(1, kSeparator) + "penu-bounds-test_bmoc";
  const std::string error = Run({{relative, {}}});
  std::filesystem::current_path(was);
  EXPECT_EQ(error, About(texts::kCannotCreate, OutputPath(relative)));
  EXPECT_EQ(ReadBytes(OutputPath(relative)), "<missing>");
}

}  // namespace
