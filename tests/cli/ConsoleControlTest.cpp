// penu-cli.exe stopped from its console mid-restore, by Ctrl-C and by
// Ctrl-Break: it ends with STATUS_CONTROL_C_EXIT, the folder holds what it held
// before plus the file already counted, and the old output is unchanged.
// (Closing the console window cannot be tried under Wine 8: it ends the
// console's processes without sending them CTRL_CLOSE_EVENT.) And penu-cli's
// console read, ended by Ctrl-C before the control handler has run.
// Usage: console_control_tests PENU_CLI (a Windows or a Unix path)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cli/Terminal.h"
#include "tests/support/TestFiles.h"

namespace {

std::string penuCli;

using Names = std::vector<std::string>;

// A raw deflate stream of `mib` MiB: a segment ended by a full flush refers to
// nothing before it, so it can be repeated; an empty final block closes it.
void WriteBigPatch(const std::string& path, int mib) {
  std::string block = Sample(16384, false, 7), chunk;
  for (int i = 0; i < 64; ++i) chunk += block;
  const std::string segment = Deflate(chunk, 6, Z_FULL_FLUSH);
  std::string stream;
  for (int i = 0; i < mib; ++i) stream += segment;
  stream += Deflate("", 6, Z_FINISH);
  WriteBytes(path, stream);
}

std::uint64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

BOOL WINAPI IgnoreControl(DWORD) { return TRUE; }

enum class Way { CtrlC, CtrlBreak };

// Ctrl-C as the user types it: a key in the console's input.
bool TypeCtrlC() {
  const HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  INPUT_RECORD key = {};
  key.EventType = KEY_EVENT;
  key.Event.KeyEvent.bKeyDown = TRUE;
  key.Event.KeyEvent.wRepeatCount = 1;
  key.Event.KeyEvent.wVirtualKeyCode = 'C';
  key.Event.KeyEvent.uChar.UnicodeChar = 3;
  key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
  DWORD written = 0;
  const bool ok = WriteConsoleInputW(input, &key, 1, &written) && written == 1;
  CloseHandle(input);
  return ok;
}

class ConsoleControl : public ::testing::TestWithParam<Way> {
 protected:
  static void SetUpTestSuite() {
    // A console of our own, whatever started us: Ctrl-C reaches every process
    // of it, and this one lets it pass.
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(IgnoreControl, TRUE);
  }

  void SetUp() override {
    WriteBigPatch(dir / "big_bmoc", 2048);
    WriteBytes(dir / "small_bmoc", Deflate("small"));
    WriteBytes(dir / "after_bmoc", Deflate("after"));
    WriteBytes(dir / "big", old);
  }

  // Starts penu-cli on `args` in the console, its output going to err.txt.
  void Start(const std::string& args, DWORD flags) { StartProgram("\"" + penuCli + "\" " + args, flags); }

  void StartProgram(const std::string& commandLine, DWORD flags) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE err = CreateFileA((dir / "err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = err;
    startup.hStdError = err;
    std::string command = commandLine;
    PROCESS_INFORMATION started;
    const BOOL ok =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &started);
    CloseHandle(err);
    ASSERT_TRUE(ok);
    CloseHandle(started.hThread);
    child = started;
  }

  // Waits up to a minute for `condition`, checked every 10 ms.
  template <typename Condition>
  bool WaitFor(Condition condition) {
    for (int i = 0; i < 6000; ++i) {
      if (condition()) return true;
      Sleep(10);
    }
    return false;
  }

  // The temporary output, once it has grown well inside the big file.
  bool RestoreUnderWay() {
    for (const std::string& name : dir.List()) {
      if (std::find(before.begin(), before.end(), name) == before.end() && SizeOf(dir / name) > (64u << 20)) {
        return true;
      }
    }
    return false;
  }

  // After the event was sent: true if the child ended within 2 s; else it is ended.
  bool Ended(bool sent) {
    const bool ended = sent && WaitForSingleObject(child.hProcess, 2000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, 5000);
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    return ended;
  }

  TempDir dir;
  const std::string old = Sample(5000, false);
  const Names before = {"after_bmoc", "big", "big_bmoc", "err.txt", "small_bmoc"};
  PROCESS_INFORMATION child = {};
  DWORD code = 0;
};

TEST_P(ConsoleControl, EndsTheRestoreAndLeavesTheFolderAsItWas) {
  const Way way = GetParam();
  // Ctrl-Break goes to a process group of its own.
  Start("--yes \"" + dir / "small_bmoc" + "\" \"" + dir / "big_bmoc" + "\" \"" + dir / "after_bmoc" + "\"",
        way == Way::CtrlBreak ? CREATE_NEW_PROCESS_GROUP : 0);
  if (HasFatalFailure()) return;
  const bool underWay = WaitFor([&] { return RestoreUnderWay(); });
  bool sent;
  std::string cannot;
  if (way == Way::CtrlC) {
    sent = TypeCtrlC();
  } else {
    // Wine 8 types no Ctrl-Break into a console and fails this call.
    sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId) != FALSE;
    if (!sent) cannot = "this Wine cannot send Ctrl-Break (GenerateConsoleCtrlEvent: error " +
                        std::to_string(GetLastError()) + ")";
  }
  const bool ended = Ended(sent);
  if (!cannot.empty()) GTEST_SKIP() << cannot;

  EXPECT_TRUE(underWay);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(ended) << "still running 2 s after the event";
  EXPECT_EQ(code, STATUS_CONTROL_C_EXIT);
  EXPECT_EQ(ReadBytes(dir / "err.txt"), "0/3\r\n1/3\r\n");
  Names after = before;
  after.push_back("small");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(dir.List(), after);
  EXPECT_TRUE(ReadBytes(dir / "big") == old);
}

TEST_F(ConsoleControl, CtrlCWhileItAsksLeavesTheFolderAsItWas) {
  Start("\"" + dir / "big_bmoc" + "\"", 0);
  if (HasFatalFailure()) return;
  const bool asked = WaitFor([&] { return ReadBytes(dir / "err.txt").find("[y/N] ") != std::string::npos; });
  const bool ended = Ended(TypeCtrlC());

  EXPECT_TRUE(asked);
  EXPECT_TRUE(ended) << "still running 2 s after Ctrl-C";
  EXPECT_EQ(code, STATUS_CONTROL_C_EXIT);
  EXPECT_EQ(ReadBytes(dir / "err.txt").substr(0, 5), "0/1\r\n");
  EXPECT_EQ(dir.List(), before);
  EXPECT_TRUE(ReadBytes(dir / "big") == old);
}

const DWORD kCannotCancel = 4;

// Windows' console ends a read at Ctrl-C, and the control handler runs on a
// thread of its own afterwards; the read must wait for it, not be an answer.
// That order cannot be had from Wine's console, so the child ends its own
// read as Windows does (CancelSynchronousIo) and types Ctrl-C a moment later.
TEST_F(ConsoleControl, CtrlCThatEndsTheReadFirstIsNoAnswer) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  StartProgram("\"" + std::string(self) + "\" --aborted-read", 0);
  if (HasFatalFailure()) return;
  const bool ended = Ended(true);
  if (code == kCannotCancel) GTEST_SKIP() << "this Wine cannot end a console read (CancelSynchronousIo)";

  EXPECT_TRUE(ended) << "still reading 2 s after Ctrl-C";
  EXPECT_EQ(code, STATUS_CONTROL_C_EXIT) << "3: the read was taken as an answer";
}

// The child of CtrlCThatEndsTheReadFirstIsNoAnswer.
int AbortedRead() {
  CatchInterrupts();
  HANDLE reader;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &reader, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  std::thread other([&] {
    // Once the read waits; then the handler's turn, late as it can come on a loaded machine.
    for (int i = 0; !CancelSynchronousIo(reader); ++i) {
      if (i == 1000) ExitProcess(kCannotCancel);
      Sleep(1);
    }
    Sleep(50);
    TypeCtrlC();
  });
  std::string line;
  ReadLine(line);
  if (Interrupted()) EndInterrupted();
  other.join();
  return 3;
}

std::string NameOf(const ::testing::TestParamInfo<Way>& info) {
  return info.param == Way::CtrlC ? "CtrlC" : "CtrlBreak";
}

INSTANTIATE_TEST_SUITE_P(Ways, ConsoleControl, ::testing::Values(Way::CtrlC, Way::CtrlBreak), NameOf);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--aborted-read") return AbortedRead();
  if (argc != 2) {
    std::fprintf(stderr, "usage: console_control_tests PENU_CLI\n");
    return 2;
  }
  penuCli = argv[1];
  if (penuCli[0] == '/') {
    std::replace(penuCli.begin(), penuCli.end(), '/', '\\');
    penuCli = "Z:" + penuCli;
  }
  return RUN_ALL_TESTS();
}
