/*
 * Converts text between UTF-8, the ANSI code page and UTF-16, always passing through UTF-16, and
 * each conversion calls the system twice: once with no buffer to measure, once to fill a string of
 * that size. AnsiName crosses one UTF-16 name into the code page without best fit and reports
 * whether every character survived. AnsiPath builds on it: when only the folder part fails, it
 * tries the folder's short name. AnsiArguments applies both to the command line as split by
 * SplitCommandLine.
 */
#include "base/Ansi.h"
#include "base/Ansi_win.h"

#include <windows.h>

#include "base/CommandLine.h"
#include "base/Path.h"

namespace {

std::wstring ToWide(std::string_view text, UINT from) {
  // A zero input size makes the conversion call fail, so empty text returns empty without calling
  // it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The size is given explicitly, so no terminating null is counted or written. A failed measure
  // gives 0 and so an empty result.
  const int length = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(from, 0, text.data(), size, wide.data(), length);
  return wide;
}

// `wide` in code page `to`; `flags`, `defaultChar` and `usedDefault` as
// WideCharToMultiByte takes them.
std::string FromWide(std::wstring_view wide, UINT to, DWORD flags, const char* defaultChar, BOOL* usedDefault) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(to, flags, wide.data(), size, nullptr, 0, defaultChar, usedDefault);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(to, flags, wide.data(), size, result.data(), length, defaultChar, usedDefault);
  return result;
}

// `text` from code page `from` into code page `to`, through UTF-16.
std::string Recode(std::string_view text, UINT from, UINT to) {
  // Only the code page and UTF-16 carry the text; no flags, so the system's default replacement
  // applies.
  return FromWide(ToWide(text, from), to, 0, nullptr, nullptr);
}

}  // namespace

std::string Ansi(std::string_view utf8) { return Recode(utf8, CP_UTF8, CP_ACP); }

std::string Utf8(std::string_view ansi) { return Recode(ansi, CP_ACP, CP_UTF8); }

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

bool AnsiName(std::wstring_view wide, std::string& name) {
  // With WC_NO_BEST_FIT_CHARS, each character the code page lacks becomes the given "?" and sets
  // usedDefault, rather than a look-alike.
  if (GetACP() != CP_UTF8) {
    BOOL usedDefault = FALSE;
    name = FromWide(wide, CP_ACP, WC_NO_BEST_FIT_CHARS, "?", &usedDefault);
    return !usedDefault;
  }
  // UTF-8 holds every character; only half of a surrogate pair cannot cross
  // (it would become U+FFFD, which a file name may hold).
  std::wstring shown(wide);
  bool exact = true;
  // A high surrogate directly followed by a low one is a pair and is skipped whole; any other half
  // becomes '?'. For example L"a", 0xD800, L"b" gives "a?b" and false.
  for (size_t i = 0; i < shown.size(); ++i) {
    if (IS_HIGH_SURROGATE(shown[i]) && i + 1 < shown.size() && IS_LOW_SURROGATE(shown[i + 1])) {
      ++i;
    } else if (IS_HIGH_SURROGATE(shown[i]) || IS_LOW_SURROGATE(shown[i])) {
      shown[i] = L'?';
      exact = false;
    }
  }
  name = FromWide(shown, CP_UTF8, 0, nullptr, nullptr);
  return exact;
}

std::string AnsiPath(const std::wstring& wide) {
  std::string shown;
  if (AnsiName(wide, shown)) return shown;
  // A path with no separator, or whose last part itself cannot cross, has nothing a short folder
  // name could rescue.
  const size_t slash = wide.find_last_of(L"\\/");
  std::string name;
  if (slash == std::wstring::npos || !AnsiName(std::wstring_view(wide).substr(slash + 1), name)) return shown;
  const std::wstring folder = wide.substr(0, slash + 1);
  // The folder keeps its trailing separator. The measured size counts the terminating null and the
  // filled length does not, so success means 0 < length < size.
  const DWORD size = GetShortPathNameW(folder.c_str(), nullptr, 0);
  std::wstring shortFolder(size, L'\0');
  const DWORD length = size > 0 ? GetShortPathNameW(folder.c_str(), shortFolder.data(), size) : 0;
  if (length == 0 || length >= size) return shown;
  shortFolder.resize(length);
  std::string crossed;
  // JoinPath adds a separator only if the short folder does not already end in one.
  return AnsiName(shortFolder, crossed) ? JoinPath(crossed, name) : shown;
}

std::wstring Wide(std::string_view ansi) { return ToWide(ansi, CP_ACP); }

std::vector<AnsiArgument> AnsiArguments() {
  const std::vector<std::wstring> arguments = SplitCommandLine(GetCommandLineW());
  std::vector<AnsiArgument> result;
  // Index 0 is the program's own name and is skipped.
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::string shown;
    if (AnsiName(arguments[i], shown)) {
      result.push_back({shown, true});
    } else {
      // AnsiPath gives the shown form back where no short folder name helps.
      std::string path = AnsiPath(arguments[i]);
      // AnsiPath returns this same shown form when no short folder helps, so a different string is
      // a short-folder path that crossed exactly.
      const bool exact = path != shown;
      result.push_back({std::move(path), exact});
    }
  }
  return result;
}
