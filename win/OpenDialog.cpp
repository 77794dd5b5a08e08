#include "win/OpenDialog.h"

#include <commdlg.h>

#include "base/Ansi.h"
#include "win/Application.h"

namespace win {

namespace {

// Room for hundreds of chosen files.
constexpr DWORD kBufferSize = 256 * 1024;

// "a|b|c" as the dialog wants it: "a\0b\0c\0\0". Split before the crossing
// into the code page, where '|' can be the second byte of a character.
std::string FilterString(const std::string& filter) {
  std::string result;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    result += Ansi(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    result += '\0';
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return result + '\0';
}

bool EndsWithSeparator(const std::string& path) {
  bool separator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    separator = c == '\\' || c == '/';
    if (IsLeadByte(c)) ++i;
  }
  return separator;
}

}  // namespace

bool OpenDialog::Execute(HWND owner) {
  std::string buffer(kBufferSize, '\0');
  const std::string filter = FilterString(Filter);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kBufferSize;
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  FocusReturn focus;
  if (!GetOpenFileNameA(&ofn)) return false;

  // One file: its full path. Several: the directory, then each name.
  files_.clear();
  const std::string first = buffer.c_str();
  size_t at = first.size() + 1;
  if (buffer[at] == '\0') {
    files_.push_back(first);
    return true;
  }
  const std::string directory = EndsWithSeparator(first) ? first : first + "\\";
  while (at < buffer.size() && buffer[at] != '\0') {
    const std::string name = buffer.c_str() + at;
    files_.push_back(directory + name);
    at += name.size() + 1;
  }
  return true;
}

}  // namespace win
