#include "decode/File.h"

#include <windows.h>

#include "base/Ansi.h"
#include "base/Texts.h"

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

}  // namespace

Entry Probe(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Directory : Entry::File;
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
  if (deleteOnClose_ && !SetDeleteOnClose(handle_, false)) ThrowAbout(texts::kCannotCreate, path_);
  deleteOnClose_ = false;
  if (!FlushFileBuffers(AsHandle(handle_))) ThrowAbout(texts::kWriteError, path_);
  const HANDLE handle = AsHandle(handle_);
  handle_ = kNoHandle;
  if (!CloseHandle(handle)) ThrowAbout(texts::kWriteError, path_);

  bool moved;
  const DWORD attributes = GetFileAttributesA(path_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // ReplaceFile can move the old file aside before it finds that it cannot
    // finish, so first make sure nothing stands in the way: a read-only file,
    // or another program holding it open without sharing its deletion.
    const HANDLE old = CreateFileA(path_.c_str(), GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE) ThrowAbout(texts::kCannotCreate, path_);
    CloseHandle(old);
    // ReplaceFile keeps the replaced file's attributes and security; giving
    // the new file the attributes first keeps them where it does not.
    SetFileAttributesA(tempPath_.c_str(), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    moved = ReplaceFileA(path_.c_str(), tempPath_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr) != FALSE;
    // It can fail after the old file is gone; then the complete new one goes in its place.
    if (!moved && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      moved = MoveFileExA(tempPath_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
    }
  } else {
    moved = MoveFileExA(tempPath_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  if (!moved) ThrowAbout(texts::kCannotCreate, path_);
  committed_ = true;
}

void OutputFile::CloseTemp() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}
