#include "base/Ansi.h"

#include <windows.h>

namespace {

// `text` from code page `from` into code page `to`, through UTF-16.
std::string Recode(std::string_view text, UINT from, UINT to) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, 0, text.data(), size, wide.data(), wideLength);
  const int length = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(to, 0, wide.data(), wideLength, result.data(), length, nullptr, nullptr);
  return result;
}

}  // namespace

std::string Ansi(std::string_view utf8) { return Recode(utf8, CP_UTF8, CP_ACP); }

std::string Utf8(std::string_view ansi) { return Recode(ansi, CP_ACP, CP_UTF8); }

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }
