#include "base/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

struct Case {
  const wchar_t* line;
  std::vector<std::wstring> arguments;
};

// What Windows gives a program for these lines; under Windows the system's
// own split is asked as well.
const Case kCases[] = {
    {L"p a b", {L"p", L"a", L"b"}},
    {L"\"C:\\Program Files\\penu.exe\" \"D:\\ゲーム\\se 1.dat_bmoc\" x",
     {L"C:\\Program Files\\penu.exe", L"D:\\ゲーム\\se 1.dat_bmoc", L"x"}},
    {L"p  a\t\tb  ", {L"p", L"a", L"b"}},
    {L"p \"a b\"c d", {L"p", L"a bc", L"d"}},
    {L"p a\\\\b c\\d \\\\server\\share", {L"p", L"a\\\\b", L"c\\d", L"\\\\server\\share"}},
    // A folder's trailing backslash before the closing quote: two close it,
    // one makes the quote part of the name, as Explorer's users meet it.
    {L"p \"C:\\dir\\\\\" x", {L"p", L"C:\\dir\\", L"x"}},
    {L"p \"C:\\dir\\\" x", {L"p", L"C:\\dir\" x"}},
    {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
    {L"p \"\" b", {L"p", L"", L"b"}},
    {L"p \"a\"\"b c\"", {L"p", L"a\"b", L"c"}},
    {L"p \"\"\"a b\"\"\"", {L"p", L"\"a", L"b\""}},
    {L"p \"\"\"\"", {L"p", L"\""}},
    {L"\"p q\"r s", {L"p q", L"r", L"s"}},
    {L"p\t\"x\"", {L"p", L"x"}},
    {L"p", {L"p"}},
};

TEST(CommandLineTest, SplitsAsWindows) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "line " << (&c - kCases));
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments);
#ifdef _WIN32
    int count = 0;
    wchar_t** system = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(SplitCommandLine(c.line), std::vector<std::wstring>(system, system + count));
    LocalFree(system);
#endif
  }
}

}  // namespace
