#include "decode/Decode.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/DecodeFiles.h"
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

// `hex`, two digits a byte with spaces between, as bytes.
std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// penu's crossing into code page 932: its texts as their Shift-JIS bytes,
// written out here, and the lead bytes that make a character of two.
TEST(DecodeWin, SpeaksCodePage932) {
  ASSERT_EQ(GetACP(), 932u) << "the tests run under code page 932";
  const struct {
    const char* name;
    const char* text;
    const char* shiftJis;
  } cases[] = {
      {"title", texts::kTitle, "82 D8 82 CA"},
      {"question", texts::kOverwriteText,
       "22 73 61 76 65 66 69 6C 65 22 82 CD 82 B7 82 C5 82 C9 82 A0 82 E9 82 DB 82 A2 0D 0A 8F E3 8F 91 82 AB 82 B5 "
       "82 C4 82 E0 82 A8 82 8B 81 48"},
      {"create error", texts::kCannotCreate,
       "83 74 83 40 83 43 83 8B 20 25 73 20 82 F0 8D EC 90 AC 82 C5 82 AB 82 DC 82 B9 82 F1"},
      {"drop label", texts::kDropHere, "44 26 26 44 89 C2"},
  };
  for (const auto& t : cases) EXPECT_EQ(Ansi(t.text), Bytes(t.shiftJis)) << t.name;

  // Leads are 0x81 to 0x9F and 0xE0 to 0xFC; half-width katakana (0xA1 to 0xDF) stand alone.
  for (unsigned c : {0x81u, 0x83u, 0x95u, 0x9Fu, 0xE0u, 0xEAu, 0xFCu}) EXPECT_TRUE(IsLeadByte(c)) << std::hex << c;
  for (unsigned c : {0x00u, 0x41u, 0x5Cu, 0x5Fu, 0x7Fu, 0x80u, 0xA0u, 0xA1u, 0xB6u, 0xDFu, 0xFDu, 0xFFu}) {
    EXPECT_FALSE(IsLeadByte(c)) << std::hex << c;
  }
}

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

// Two listed patches whose outputs the system takes for one file: the second
// is asked about once the first is in place, and its answer decides. The
// names are the system's to judge: trailing dots and spaces go, and letters
// of either case are one (the full-width Ａ and ａ, which the code page holds).
TEST(DecodeWin, OutputsThatAreOneFileAreRestoredOneAfterTheOther) {
  const struct {
    const char* name;
    std::vector<std::string> patches;  // written, with their contents
    std::vector<std::string> listed;
    std::string output;
  } cases[] = {
      {"trailing dot and space", {"a.txt._bmoc", "a.txt _bmoc"}, {"a.txt._bmoc", "a.txt _bmoc"}, "a.txt"},
      {"one file listed in either case", {Ansi("Ａ.dat_bmoc")}, {Ansi("Ａ.dat_bmoc"), Ansi("ａ.dat_bmoc")},
       Ansi("Ａ.dat")},
  };
  for (const auto& c : cases) {
    for (const bool yes : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (yes ? ", yes" : ", no"));
      TempDir dir;
      for (size_t i = 0; i < c.patches.size(); ++i) WriteBytes(dir / c.patches[i], Deflate("content " + std::to_string(i)));
      std::vector<std::string> files;
      for (const std::string& name : c.listed) files.push_back(dir / name);
      ScriptedQuestion question({yes});
      RecordingCounter counter;
      std::string error;
      try {
        DecodeFiles(files, counter, question);
      } catch (const Error& e) {
        error = e.what();
      }
      EXPECT_EQ(error, "");
      EXPECT_EQ(question.asked, 1u);
      EXPECT_EQ(counter.texts.back(), "2/2");
      const std::string second = c.patches.size() > 1 && yes ? "content 1" : "content 0";
      EXPECT_EQ(ReadBytes(dir / c.output), second);
      EXPECT_EQ(dir.List().size(), c.patches.size() + 1) << "nothing else is left";
    }
  }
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

// Refused before anything is inflated: a patch that does not inflate still
// gets the create error, not the data error after the whole restore.
TEST(DecodeWin, AReadOnlyOutputIsRefusedBeforeTheRestore) {
  TempDir dir;
  WriteBytes(dir / "r_bmoc", "\xFF not deflate");
  WriteBytes(dir / "r", "old content");
  SetFileAttributesA((dir / "r").c_str(), FILE_ATTRIBUTE_READONLY);
  ScriptedQuestion yes({true});
  EXPECT_EQ(DecodeError(dir / "r_bmoc", yes), About(texts::kCannotCreate, dir / "r"));
  EXPECT_EQ(ReadBytes(dir / "r"), "old content");
  EXPECT_EQ(dir.List(), (Names{"r", "r_bmoc"}));
}

// Another program writes `path` while the restore reads its first piece.
class AnotherProgramCreates : public Progress {
 public:
  explicit AnotherProgramCreates(std::string path) : path_(std::move(path)) {}
  void Advance(const std::string&, std::uint64_t, std::uint64_t) override {
    if (!done_) WriteBytes(path_, "theirs");
    done_ = true;
  }

 private:
  std::string path_;
  bool done_ = false;
};

TEST(DecodeWin, AFileThatAppearsDuringTheRestoreIsNeverReplacedUnasked) {
  TempDir dir;
  WriteBytes(dir / "n_bmoc", Deflate("new"));
  ScriptedQuestion never;
  NeverStop stop;
  AnotherProgramCreates other(dir / "n");
  std::string error;
  try {
    Decode(dir / "n_bmoc", never, stop, other);
  } catch (const Error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, About(texts::kCannotCreate, dir / "n"));
  EXPECT_EQ(ReadBytes(dir / "n"), "theirs");
  EXPECT_EQ(dir.List(), (Names{"n", "n_bmoc"}));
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

// A patch of `pieces` MiB of output, written fast: one MiB deflated once with a
// full flush (which makes its bytes independent of what came before), repeated,
// and ended by an empty final block.
void WriteLargePatch(const std::string& path, int pieces) {
  const std::string piece = Deflate(Sample(1 << 20, true), 1, Z_FULL_FLUSH);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < pieces; ++i) ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), f), piece.size());
  const std::string end = Deflate("");
  ASSERT_EQ(std::fwrite(end.data(), 1, end.size(), f), end.size());
  ASSERT_EQ(std::fclose(f), 0);
}

// The size of the first `pattern` match in the folder, or -1 when there is none.
long long FoundSize(const std::string& pattern) {
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  FindClose(find);
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A program started on `commandLine` with its standard handles on NUL; killed
// if it still runs at the end.
class Child {
 public:
  explicit Child(const std::string& commandLine) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    nul_ = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul_;
    std::string line = commandLine;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_)) {
      CloseHandle(info_.hThread);
    } else {
      info_.hProcess = nullptr;
    }
  }
  ~Child() {
    if (info_.hProcess) {
      Kill();
      CloseHandle(info_.hProcess);
    }
    if (nul_ != INVALID_HANDLE_VALUE) CloseHandle(nul_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return info_.hProcess != nullptr; }
  HANDLE process() const { return info_.hProcess; }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // Ends it as Task Manager's End task does; true once it is gone.
  bool Kill() {
    TerminateProcess(info_.hProcess, 1);
    return WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0;
  }

 private:
  HANDLE nul_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION info_ = {};
};

TEST(DecodeWin, AKilledRestoreLeavesTheFolderAsItWas) {
  const char* cli = std::getenv("PENU_CLI");
  if (!cli || !*cli) GTEST_SKIP() << "PENU_CLI does not name penu-cli.exe";
  TempDir dir;
  WriteLargePatch(dir / "big_bmoc", 512);
  WriteBytes(dir / "big", "old content");
  const std::string temp = dir / "~penu*.tmp";

  Child child("\"" + std::string(cli) + "\" --yes \"" + (dir / "big_bmoc") + "\"");
  ASSERT_TRUE(child.started()) << GetLastError();
  // Killed while it writes: once its temporary file holds a few MiB.
  const DWORD start = GetTickCount();
  while (FoundSize(temp) < (8 << 20) && child.Running() && GetTickCount() - start < 60000) Sleep(5);
  ASSERT_TRUE(child.Running()) << "penu-cli.exe ended before it could be killed";
  ASSERT_GE(FoundSize(temp), 8 << 20) << "no temporary file grew within a minute";
  ASSERT_TRUE(child.Kill());

  EXPECT_EQ(dir.List(), (Names{"big", "big_bmoc"}));
  EXPECT_EQ(ReadBytes(dir / "big"), "old content");
}

// Killed once all its bytes are written, while they are flushed to the disk
// (which can take seconds): until the flush is done the temporary file is
// still one the system removes. The kill must be seen to land inside the
// flush: after the last byte was written and before the new file took the
// name; where the disk flushed too fast to aim at, the test says so and skips.
TEST(DecodeWin, AKillDuringTheFlushLeavesNoTemporaryFile) {
  const char* cli = std::getenv("PENU_CLI");
  if (!cli || !*cli) GTEST_SKIP() << "PENU_CLI does not name penu-cli.exe";
  TempDir dir;
  const long long size = 512ll << 20;
  WriteLargePatch(dir / "big_bmoc", static_cast<int>(size >> 20));
  WriteBytes(dir / "big", "old content");
  const std::string temp = dir / "~penu*.tmp";

  Child child("\"" + std::string(cli) + "\" --yes \"" + (dir / "big_bmoc") + "\"");
  ASSERT_TRUE(child.started()) << GetLastError();
  const DWORD start = GetTickCount();
  long long seen = -1;
  while ((seen = FoundSize(temp)) < size && child.Running() && GetTickCount() - start < 60000) Sleep(1);
  const bool placed = FoundSize(dir / "big") == size;
  if (seen < size && placed) GTEST_SKIP() << "the flush was over before the temporary file was seen whole";
  ASSERT_EQ(seen, size) << "the temporary file never held every byte";
  ASSERT_TRUE(child.Kill());
  if (FoundSize(dir / "big") == size) GTEST_SKIP() << "the flush was over before the kill";

  EXPECT_EQ(dir.List(), (Names{"big", "big_bmoc"}));
  EXPECT_EQ(ReadBytes(dir / "big"), "old content");
}

// hold-file (PENU_HOLD_FILE) holding `path` without sharing for a while,
// as virus scanners and backup tools do.
class Holder {
 public:
  Holder(const std::string& program, const std::string& path, DWORD milliseconds)
      : name_("penu-hold-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount())),
        held_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())),
        child_("\"" + program + "\" \"" + path + "\" " + std::to_string(milliseconds) + " " + name_) {}
  ~Holder() { CloseHandle(held_); }

  // True once it holds the file; false if it could not, within ten seconds.
  bool Holding() const {
    if (!child_.started()) return false;
    const HANDLE either[] = {held_, child_.process()};
    return WaitForMultipleObjects(2, either, FALSE, 10000) == WAIT_OBJECT_0;
  }
  bool Running() const { return child_.Running(); }

 private:
  std::string name_;
  HANDLE held_;
  Child child_;
};

TEST(DecodeWin, AnOutputHeldByAnotherProgramIsWaitedForAWhile) {
  const char* hold = std::getenv("PENU_HOLD_FILE");
  if (!hold || !*hold) GTEST_SKIP() << "PENU_HOLD_FILE does not name hold-file.exe";
  const struct {
    const char* name;
    DWORD held;
    bool restored;
  } cases[] = {
      {"held for 1.5 s: restored once it is let go", 1500, true},
      {"held for 20 s: given up while it is held", 20000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "o_bmoc", Deflate("new"));
    WriteBytes(dir / "o", "old content");
    std::string error;
    bool stillHeld;
    DWORD took;
    {
      Holder other(hold, dir / "o", c.held);
      ASSERT_TRUE(other.Holding());
      const DWORD start = GetTickCount();
      ScriptedQuestion yes({true});
      error = DecodeError(dir / "o_bmoc", yes);
      took = GetTickCount() - start;
      stillHeld = other.Running();
    }
    if (c.restored) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadBytes(dir / "o"), "new");
    } else {
      EXPECT_EQ(error, About(texts::kCannotCreate, dir / "o"));
      EXPECT_TRUE(stillHeld) << "it let go before penu gave up";
      EXPECT_EQ(ReadBytes(dir / "o"), "old content");
    }
    EXPECT_EQ(dir.List(), (Names{"o", "o_bmoc"}));
    std::printf("%s: %lu ms\n", c.name, static_cast<unsigned long>(took));
  }
}

}  // namespace
