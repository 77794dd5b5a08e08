/*
 * Windows side of the test file helpers. TempDir tries numbered names under the temp path and is
 * removed by a recursive walk over UTF-16 names. SmallFilesystem cannot mount, so it adopts an
 * empty volume named by PENU_SMALL_FS and only empties it on destruction.
 */
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

const char kSeparator = '\\';

namespace {

// By UTF-16 names: a test may make names the code page cannot hold.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      // Clearing attributes such as read-only first keeps DeleteFileW and RemoveDirectoryW from
      // refusing the entry.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // Runs after the children are gone, since only an empty directory can be removed.
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  // The start number mixes the tick count and the process id. A name that exists moves on to the
  // next number; any other error throws.
  for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
    std::string candidate = std::string(base) + "penu-test-" + std::to_string(n);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectory " + candidate);
  }
}

TempDir::~TempDir() {
  // Each ANSI byte yields at most one UTF-16 unit, so path_.size() is room enough, and the resize
  // keeps just the units written.
  std::wstring wide(path_.size(), L'\0');
  wide.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_ACP, 0, path_.data(), static_cast<int>(path_.size()), wide.data(), static_cast<int>(wide.size()))));
  RemoveTree(wide);
}

void MakeDirectory(const std::string& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr)) throw std::runtime_error("CreateDirectory " + path);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t TemporariesIn(const std::string& dir) {
  size_t count = 0;
  for (const std::string& name : ListDirectory(dir)) {
    // Named temporaries here start with ~penu and end with .tmp; unnamed ones are not counted.
    count += name.rfind("~penu", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
  }
  return count;
}

SmallFilesystem::SmallFilesystem(const std::string&, int kib) {
  const char* given = std::getenv("PENU_SMALL_FS");
  const char* size = std::getenv("PENU_SMALL_FS_KIB");
  if (!given || !size) {
    why_ = "a Windows program cannot mount a small filesystem, and PENU_SMALL_FS names none";
  } else if (std::atoi(size) != kib) {
    why_ = "PENU_SMALL_FS is not a " + std::to_string(kib) + " KiB filesystem";
  } else if (!ListDirectory(given).empty()) {
    why_ = std::string("PENU_SMALL_FS is not empty: ") + given;
  } else {
    // The path argument is unused here, and path_ stays empty when nothing was adopted.
    path_ = given;
  }
}

SmallFilesystem::~SmallFilesystem() {
  if (!available()) return;
  for (const std::string& name : ListDirectory(path_)) {
    const std::string file = path_ + "\\" + name;
    // Only the entries at the top level are deleted, with attributes such as read-only cleared
    // first.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
}

// Setting why_ makes available() false, so the destructor leaves the volume's contents alone.
void SmallFilesystem::MakeReadOnly() { why_ = "a Windows program cannot mount a filesystem read-only"; }

long long SmallFilesystem::FreeBytes() const {
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExA(path_.c_str(), &free, nullptr, nullptr)) throw std::runtime_error("GetDiskFreeSpaceEx " + path_);
  return static_cast<long long>(free.QuadPart);
}
