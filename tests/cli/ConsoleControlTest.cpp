// penu-cli.exe stopped from its console mid-restore, by Ctrl-C and by
// Ctrl-Break: it ends with STATUS_CONTROL_C_EXIT, the folder holds what it held
// before plus the file already counted, and the old output is unchanged.
// (Closing the console window cannot be tried under Wine 8: it ends the
// console's processes without sending them CTRL_CLOSE_EVENT.) penu-cli's
// console read, ended by Ctrl-C before the control handler has run, and its
// question on the console while standard error goes to a file.
// Usage: console_control_tests PENU_CLI (a Windows or a Unix path)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/Texts.h"
#include "cli/ConsoleRead_win.h"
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

HANDLE OpenConsole(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// Keys as the user types them into the console's input.
bool Type(const std::vector<INPUT_RECORD>& keys) {
  const HANDLE input = OpenConsole("CONIN$");
  if (input == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &written) &&
                  written == keys.size();
  CloseHandle(input);
  return ok;
}

INPUT_RECORD Key(wchar_t c, WORD virtualKey = 0, DWORD controls = 0) {
  INPUT_RECORD key = {};
  key.EventType = KEY_EVENT;
  key.Event.KeyEvent.bKeyDown = TRUE;
  key.Event.KeyEvent.wRepeatCount = 1;
  key.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  key.Event.KeyEvent.uChar.UnicodeChar = c;
  key.Event.KeyEvent.dwControlKeyState = controls;
  return key;
}

bool TypeCtrlC() { return Type({Key(3, 'C', LEFT_CTRL_PRESSED)}); }

// A line typed as an IME hands it over, then Enter.
bool TypeLine(const std::wstring& line) {
  std::vector<INPUT_RECORD> keys;
  for (wchar_t c : line) keys.push_back(Key(c));
  keys.push_back(Key(L'\r', VK_RETURN));
  return Type(keys);
}

// What the console shows, row after row, and a way to wipe it and its input.
std::wstring ConsoleText() {
  const HANDLE output = OpenConsole("CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info;
  std::wstring text;
  if (GetConsoleScreenBufferInfo(output, &info)) {
    text.resize(static_cast<size_t>(info.dwSize.X) * info.dwSize.Y);
    DWORD read = 0;
    ReadConsoleOutputCharacterW(output, text.data(), static_cast<DWORD>(text.size()), {0, 0}, &read);
    text.resize(read);
  }
  CloseHandle(output);
  return text;
}

void ClearConsole() {
  const HANDLE input = OpenConsole("CONIN$");
  FlushConsoleInputBuffer(input);
  CloseHandle(input);
  const HANDLE output = OpenConsole("CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info)) {
    DWORD written = 0;
    FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y, {0, 0}, &written);
    SetConsoleCursorPosition(output, {0, 0});
  }
  CloseHandle(output);
}

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  return wide;
}

// A console of our own, whatever started us: Ctrl-C reaches every process
// of it, and this one lets it pass.
void OwnConsole() {
  FreeConsole();
  AllocConsole();
  SetConsoleCtrlHandler(IgnoreControl, TRUE);
}

class ConsoleControl : public ::testing::TestWithParam<Way> {
 protected:
  static void SetUpTestSuite() { OwnConsole(); }

  void SetUp() override {
    ClearConsole();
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
  // The first file only waited in its group: a stop drops it as well.
  EXPECT_EQ(ReadBytes(dir / "err.txt"), "0/3\r\n");
  EXPECT_EQ(dir.List(), before);
  EXPECT_TRUE(ReadBytes(dir / "big") == old);
}

// The question goes to the console, where the user is, not to err.txt.
bool Asked() { return ConsoleText().find(L"[y/N] ") != std::wstring::npos; }

// `text` of our code page as penu-cli.exe writes it to a file: in the
// console's output code page.
std::string Redirected(const std::string& text) {
  const std::wstring wide = Wide(text);
  const UINT page = GetConsoleOutputCP();
  std::string bytes(wide.size() * 4, '\0');
  bytes.resize(WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                                   static_cast<int>(bytes.size()), nullptr, nullptr));
  return bytes;
}

// Asked on the console with standard error in a file, the question names the
// output on its own line, and an answer typed with the IME on is understood
// whatever the console's code page; a file kept is named in the file.
TEST_F(ConsoleControl, TheConsoleQuestionNamesTheFileAndTakesAJapaneseYes) {
  const struct {
    const wchar_t* typed;
    bool replaced;
  } cases[] = {{L"はい", true},         {L"ｙ", true},       {L"Ｙ", true},          {L"y", true},
               {L"YES", true},          {L"Ｙｅｓ", true},   {L" y ", true},         {L"\u3000はい\u3000", true},
               {L"いいえ", false},      {L"", false},        {L"yes please", false}, {L"ｙ ｅｓ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed " << c.typed);
    ClearConsole();
    WriteBytes(dir / "small", old);
    Start("\"" + dir / "small_bmoc" + "\"", 0);
    if (HasFatalFailure()) return;
    const bool asked = WaitFor(Asked);
    const std::wstring shown = ConsoleText();
    const bool typed = TypeLine(c.typed);
    const bool ended = WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0;
    Ended(ended);

    EXPECT_TRUE(asked);
    EXPECT_NE(shown.find(Wide(dir / "small") + L" "), std::wstring::npos) << "the output is not named on a line";
    EXPECT_TRUE(typed);
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0u);
    const std::string kept = Redirected(Filled(texts::kKept, {dir / "small"}) + "\r\n");
    const std::string count = Redirected(Filled(texts::kKeptCount, {"1"}) + "\r\n");
    EXPECT_EQ(ReadBytes(dir / "err.txt"), c.replaced ? "0/1\r\n1/1\r\n" : "0/1\r\n" + kept + "1/1\r\n" + count);
    EXPECT_EQ(ReadBytes(dir / "small") == "small", c.replaced);
  }
}

TEST_F(ConsoleControl, CtrlCWhileItAsksLeavesTheFolderAsItWas) {
  Start("\"" + dir / "big_bmoc" + "\"", 0);
  if (HasFatalFailure()) return;
  const bool asked = WaitFor(Asked);
  const bool ended = Ended(TypeCtrlC());

  EXPECT_TRUE(asked);
  EXPECT_TRUE(ended) << "still running 2 s after Ctrl-C";
  EXPECT_EQ(code, STATUS_CONTROL_C_EXIT);
  EXPECT_EQ(ReadBytes(dir / "err.txt"), "0/1\r\n");
  EXPECT_EQ(dir.List(), before);
  EXPECT_TRUE(ReadBytes(dir / "big") == old);
}

const DWORD kCannotCancel = 4;

// Windows' console ends a read at Ctrl-C in one of two forms, a failure with
// ERROR_OPERATION_ABORTED or a success with nothing read, and the control
// handler runs on a thread of its own afterwards; the read must wait for it,
// not be an answer. That order cannot be had from Wine's console, so the
// child ends its own read and types Ctrl-C a moment later: a real console
// read ended as Windows ends it (CancelSynchronousIo), and the other form
// from a reader that gives it, as no read under Wine does.
class ReadEnd : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { OwnConsole(); }
};

TEST_P(ReadEnd, CtrlCThatEndsTheReadFirstIsNoAnswer) {
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  PROCESS_INFORMATION started;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::string command = "\"" + std::string(self) + "\" --read-end " + GetParam();
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  CloseHandle(started.hThread);
  const bool ended = WaitForSingleObject(started.hProcess, 2000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(started.hProcess, 99);
  WaitForSingleObject(started.hProcess, 5000);
  DWORD code = 0;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  if (code == kCannotCancel) GTEST_SKIP() << "this Wine cannot end a console read (CancelSynchronousIo)";

  EXPECT_TRUE(ended) << "still reading 2 s after Ctrl-C";
  EXPECT_EQ(code, STATUS_CONTROL_C_EXIT) << "3: the read was taken as an answer";
}

INSTANTIATE_TEST_SUITE_P(Forms, ReadEnd, ::testing::Values("aborted", "empty"));

// The child of CtrlCThatEndsTheReadFirstIsNoAnswer.
int ReadEndedBy(const std::string& form) {
  CatchInterrupts();
  HANDLE reader;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &reader, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  const bool aborted = form == "aborted";
  std::thread other([&] {
    // Once the read waits; then the handler's turn, late as it can come on a loaded machine.
    for (int i = 0; aborted && !CancelSynchronousIo(reader); ++i) {
      if (i == 1000) ExitProcess(kCannotCancel);
      Sleep(1);
    }
    Sleep(50);
    TypeCtrlC();
  });
  const auto read = [&] {
    ConsoleRead got{};
    if (aborted) {
      char c;
      SetLastError(0);
      got.ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got.count, nullptr) != FALSE;
      got.error = GetLastError();
    } else {
      got.ok = true;
    }
    return got;
  };
  std::string line;
  ReadLineWith(read, line);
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
  if (argc == 3 && std::string(argv[1]) == "--read-end") return ReadEndedBy(argv[2]);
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
