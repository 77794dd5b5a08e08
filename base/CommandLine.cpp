/*
 * Splits a UTF-16 command line in one forward pass over index i. The program name is read first
 * under its own rules. Each argument after it is then built character by character, tracking
 * whether it is inside quotes, with runs of backslashes resolved only once the character after
 * them is known.
 */
#include "base/CommandLine.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  size_t i = 0;
  // The program's name takes no escapes: a path cannot hold a quote.
  std::wstring name;
  if (i < line.size() && line[i] == L'"') {
    ++i;
    while (i < line.size() && line[i] != L'"') name += line[i++];
    // An unclosed quote lets the name run to the end of the line.
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i])) name += line[i++];
  }
  arguments.push_back(std::move(name));

  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Trailing blanks end the loop here, so they add no empty argument. An explicit "" still gives
    // one, because its quotes enter the loop.
    if (i == line.size()) break;
    std::wstring argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == L'\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
        if (i < line.size() && line[i] == L'"') {
          // Three backslashes before a quote give one backslash and a literal quote: a\\\"b
          // becomes a\"b. Two give one backslash and leave the quote in place.
          argument.append(slashes / 2, L'\\');
          if (slashes % 2 == 1) {
            argument += L'"';
            ++i;
          }
        } else {
          argument.append(slashes, L'\\');
        }
        // With an even count the quote stays unread, so the next pass treats it as a delimiter.
        continue;
      }
      if (line[i] != L'"') {
        argument += line[i++];
        continue;
      }
      ++i;
      if (!quoted) {
        quoted = true;
      } else {
        quoted = false;
        // For "a""b" the second quote closes, the third is kept as a literal, and b follows
        // unquoted, giving a"b.
        if (i < line.size() && line[i] == L'"') {
          argument += L'"';
          ++i;
        }
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}
