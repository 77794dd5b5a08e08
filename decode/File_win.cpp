#include "decode/File.h"

#include <windows.h>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Commit_win.h"

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t FromHandle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
const std::intptr_t kNoHandle = FromHandle(INVALID_HANDLE_VALUE);

// Whether the system deletes the file of `handle` when its last handle closes.
bool SetDeleteOnClose(std::intptr_t handle, bool deleted) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(AsHandle(handle), FileDispositionInfo, &info, sizeof info) != FALSE;
}

// The commit's steps as the system does them.
class SystemCalls : public CommitCalls {
 public:
  unsigned long Attributes(const std::string& path) override { return GetFileAttributesA(path.c_str()); }

  unsigned long OpenOld(const std::string& path) override {
    const HANDLE old = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(old);
    return 0;
  }

  void SetAttributes(const std::string& path, unsigned long attributes) override {
    SetFileAttributesA(path.c_str(), attributes);
  }

  unsigned long Replace(const std::string& path, const std::string& temp) override {
    if (ReplaceFileA(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return 0;
    }
    return GetLastError();
  }

  unsigned long Move(const std::string& temp, const std::string& path) override {
    return MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
  }

  void Pause(unsigned milliseconds) override { Sleep(milliseconds); }
};

}  // namespace

Entry Probe(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Directory : Entry::File;
}

std::string FullName(const std::string& path) {
  const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  std::string full(size, '\0');
  const DWORD length = size > 0 ? GetFullPathNameA(path.c_str(), size, full.data(), nullptr) : 0;
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

std::string DirectoryOf(const std::string& path) {
  // 0x5C is a valid second byte of a double-byte character, so walk by characters.
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/' || c == ':') {
      end = i + 1;
    }
  }
  return path.substr(0, end);
}

InputFile::InputFile(const std::string& path, OnInterrupt) : path_(path) {
  // Sharing read only: while we read, nobody may change the file under us.
  handle_ = FromHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (handle_ == kNoHandle) ThrowAbout(texts::kCannotOpen, path_);
  // A pipe or a device has no size; it is read all the same.
  LARGE_INTEGER size;
  if (GetFileSizeEx(AsHandle(handle_), &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
}

InputFile::~InputFile() { Close(); }

size_t InputFile::Read(void* buffer, size_t size) {
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(size), &read, nullptr)) {
    ThrowAbout(texts::kCannotOpen, path_);
  }
  return read;
}

void InputFile::Close() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

void CheckCreatable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool blocked =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  const std::string directory = DirectoryOf(path);
  if (blocked || Probe(directory.empty() ? "." : directory) != Entry::Directory) {
    ThrowAbout(texts::kCannotCreate, path);
  }
}

OutputFile::OutputFile(const std::string& path) : path_(path), handle_(kNoHandle) {
  if (Probe(path_) == Entry::Directory) ThrowAbout(texts::kCannotCreate, path_);
  // A short name of our own in the output's directory, so the final move stays
  // on one volume and a long output name does not push it past MAX_PATH.
  const std::string directory = DirectoryOf(path_);
  DWORD unique = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 100 && handle_ == kNoHandle; ++attempt, unique += 0x9E3779B9u) {
    char name[32];
    wsprintfA(name, "~penu%08lX.tmp", static_cast<unsigned long>(unique));
    const std::string candidate = directory + name;
    handle_ = FromHandle(CreateFileA(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle_ != kNoHandle) {
      tempPath_ = candidate;
      // Then the system removes it also when the process is killed; where the
      // volume cannot, it is removed on every other path as before.
      deleteOnClose_ = SetDeleteOnClose(handle_, true);
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (handle_ == kNoHandle) ThrowAbout(texts::kCannotCreate, path_);
}

OutputFile::~OutputFile() {
  CloseTemp();
  if (!committed_ && !deleteOnClose_ && !tempPath_.empty()) DeleteFileA(tempPath_.c_str());
}

void OutputFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), p, piece, &written, nullptr) || written == 0) {
      ThrowAbout(texts::kWriteError, path_);
    }
    p += written;
    size -= written;
  }
}

void OutputFile::Commit() {
  // The content reaches the disk while the file is still marked for deletion:
  // a flush can take seconds (minutes on a USB stick), and a kill or a closed
  // console meanwhile then leaves nothing.
  if (!FlushFileBuffers(AsHandle(handle_))) ThrowAbout(texts::kWriteError, path_);
  if (deleteOnClose_ && !SetDeleteOnClose(handle_, false)) ThrowAbout(texts::kCannotCreate, path_);
  deleteOnClose_ = false;
  const HANDLE handle = AsHandle(handle_);
  handle_ = kNoHandle;
  if (!CloseHandle(handle)) ThrowAbout(texts::kWriteError, path_);

  SystemCalls calls;
  const Placed placed = PlaceFile(calls, path_, tempPath_);
  if (placed == Placed::Done) {
    committed_ = true;
    return;
  }
  std::string fullTemp;
  if (placed == Placed::OnlyInTemp) {
    fullTemp = FullName(tempPath_);
    // It holds the only complete copy now: the user's, not ours to remove.
    tempPath_.clear();
  }
  throw Error(NotPlacedMessage(placed, path_, fullTemp));
}

void OutputFile::CloseTemp() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}
