#include "win/OpenDialog.h"

#include <commdlg.h>

#include "base/Ansi.h"
#include "base/Ansi_win.h"
#include "win/Application.h"

namespace win {

namespace {

// Room for hundreds of chosen files, in characters.
constexpr DWORD kBufferSize = 256 * 1024;

// "a|b|c" as the dialog wants it: "a\0b\0c\0\0". Split before the crossing
// into the code page, where '|' can be the second byte of a character.
std::wstring FilterString(const std::string& filter) {
  std::wstring result;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    result += Wide(Ansi(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    result += L'\0';
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return result + L'\0';
}

}  // namespace

bool OpenDialog::Execute(HWND owner) {
  // The W form: the names come as the system holds them, so that each
  // crosses into the code page exactly or not at all.
  std::wstring buffer(kBufferSize, L'\0');
  const std::wstring filter = FilterString(Filter);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kBufferSize;
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  FocusReturn focus;
  if (!GetOpenFileNameW(&ofn)) return false;

  // One file: its full path. Several: the directory, then each name.
  files_.clear();
  const std::wstring first = buffer.c_str();
  size_t at = first.size() + 1;
  if (buffer[at] == L'\0') {
    files_.push_back(AnsiPath(first));
    return true;
  }
  // No character of UTF-16 hides a backslash.
  const std::wstring directory = first.back() == L'\\' ? first : first + L'\\';
  while (at < buffer.size() && buffer[at] != L'\0') {
    const std::wstring name = buffer.c_str() + at;
    files_.push_back(AnsiPath(directory + name));
    at += name.size() + 1;
  }
  return true;
}

}  // namespace win
