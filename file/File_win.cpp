#include "file/File.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Path.h"
#include "base/Texts.h"
#include "base/WriteAll.h"
#include "file/Commit_win.h"
#include "file/Flush_win.h"
#include "file/Writer.h"

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t FromHandle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }
const std::intptr_t kNoHandle = FromHandle(INVALID_HANDLE_VALUE);

// Whether the system deletes the file of `handle` when its last handle closes.
bool SetDeleteOnClose(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != FALSE;
}

// The commit's steps as the system does them, on the open temporary file.
class SystemCalls : public CommitCalls {
 public:
  explicit SystemCalls(HANDLE temp) : temp_(temp) {}

  unsigned long Attributes(const std::string& path) override { return GetFileAttributesA(path.c_str()); }

  unsigned long SetAttributes(unsigned long attributes) override {
    FILE_BASIC_INFO info = {};  // times of 0 stay as they are
    info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return Answer(SetFileInformationByHandle(temp_, FileBasicInfo, &info, sizeof info));
  }

  unsigned long MarkForDeletion(bool marked) override { return Answer(SetDeleteOnClose(temp_, marked)); }

  unsigned long Rename(const std::string& path, bool replace) override {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length == 0) return GetLastError();
    // FILE_RENAME_INFO ends in the name; its one WCHAR holds the terminating NUL.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + length * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), info->FileName, length);
    return Answer(SetFileInformationByHandle(temp_, FileRenameInfo, info, static_cast<DWORD>(buffer.size())));
  }

  void Pause(unsigned milliseconds) override { Sleep(milliseconds); }

 private:
  static unsigned long Answer(BOOL done) { return done ? 0 : GetLastError(); }

  HANDLE temp_;
};

// NtFlushBuffersFileEx, where the system has it (Windows 8 and later).
using FlushEx = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, void*);
using StatusToError = ULONG(WINAPI*)(LONG);
constexpr ULONG kFlushNoSync = 0x00000002;  // FLUSH_FLAGS_NO_SYNC

struct NtFlush {
  FlushEx flush = nullptr;
  StatusToError toError = nullptr;
};

const NtFlush& FindNtFlush() {
  static const NtFlush found = [] {
    NtFlush f;
    if (const HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
      f.flush = reinterpret_cast<FlushEx>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtFlushBuffersFileEx")));
      f.toError =
          reinterpret_cast<StatusToError>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    if (!f.toError) f.flush = nullptr;
    return f;
  }();
  return found;
}

// The flushes as the system does them, on one open file.
class SystemFlushCalls : public FlushCalls {
 public:
  explicit SystemFlushCalls(HANDLE file) : file_(file) {}

  unsigned long WriteOut() override {
    const NtFlush& nt = FindNtFlush();
    if (!nt.flush) return ERROR_PROC_NOT_FOUND;
    ULONG_PTR io[2] = {};  // IO_STATUS_BLOCK
    const LONG status = nt.flush(file_, kFlushNoSync, nullptr, 0, io);
    return status >= 0 ? 0 : nt.toError(status);
  }
  unsigned long Flush() override { return FlushFileBuffers(file_) ? 0 : GetLastError(); }
  unsigned long Volume(unsigned long& serial) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file_, &info)) return GetLastError();
    serial = info.dwVolumeSerialNumber;
    return 0;
  }

 private:
  HANDLE file_;
};

class SystemWriteBack : public WriteBackCalls {
 public:
  explicit SystemWriteBack(HANDLE handle) : handle_(handle) {}
  bool HasFlushWithoutSync() override { return FindNtFlush().flush != nullptr; }
  long FlushWithoutSync() override {
    ULONG_PTR io[2] = {};  // IO_STATUS_BLOCK
    return FindNtFlush().flush(handle_, kFlushNoSync, nullptr, 0, io);
  }
  bool Flush() override { return FlushFileBuffers(handle_) != FALSE; }

 private:
  HANDLE handle_;
};

// The temporary file as a Writer sees it. The system's flushes take the
// whole file, not a range: what came before is out already.
class HandleTarget : public WriteTarget {
 public:
  explicit HandleTarget(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  bool Write(const unsigned char* data, size_t size) override { return WriteAll(FromHandle(handle_), data, size); }
  Outcome StartWriteBack(std::uint64_t, std::uint64_t) override {
    SystemWriteBack calls(handle_);
    return WriteBack(calls);
  }

 private:
  HANDLE handle_;
};

}  // namespace

struct OutputFile::Platform {
  HandleTarget target;
  // Whether FlushData wrote the file out and left the flush of the disk's
  // cache to FinishFlush, where one flush a volume may stand for it.
  bool deferred = false;
  // Whether the system removes the temporary file when its handle closes.
  bool deleteOnClose = false;
};

size_t OutputsThatMayWait() { return static_cast<size_t>(-1); }

namespace {

// The system's words for `error`, in its language and code page, as its own
// programs say it.
std::string Words(unsigned long error) {
  char* words = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&words), 0, nullptr);
  std::string reason = length > 0 ? std::string(words, length) : std::to_string(error);
  if (words) LocalFree(words);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

// The file's number on its volume, alone: the name it is compared with is
// found in the same folder, so on the same volume, and the volume's serial
// is not asked for again for each file.
FileId IdOf(HANDLE handle) {
  using QueryFile = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, ULONG);
  static const QueryFile query = [] {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll ? reinterpret_cast<QueryFile>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                 : nullptr;
  }();
  constexpr ULONG kFileInternalInformation = 6;
  ULONG_PTR io[2] = {};        // IO_STATUS_BLOCK
  LARGE_INTEGER number = {};   // FILE_INTERNAL_INFORMATION
  if (!query || query(handle, io, &number, sizeof number, kFileInternalInformation) < 0) return {};
  FileId id;
  id.index = static_cast<std::uint64_t>(number.QuadPart);
  id.known = true;
  return id;
}

}  // namespace

void ThrowSystem(const char* text, const std::string& path, unsigned long error) {
  std::string reason = Words(error);
  // The files that wait in a group hold handles: their commit frees some.
  if (error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES) {
    throw NoHandles(text, path, std::move(reason));
  }
  ThrowAbout(text, path, std::move(reason));
}

Entry Probe(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Directory : Entry::File;
}

// Pipes and devices are reached only through the device namespace.
bool PlainFile(const std::string& path) { return path.rfind("\\\\.\\", 0) != 0; }

std::string FullName(const std::string& path) {
  const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  std::string full(size, '\0');
  const DWORD length = size > 0 ? GetFullPathNameA(path.c_str(), size, full.data(), nullptr) : 0;
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

std::string ResolvedFolder(const std::string& folder) {
  // Opened as a folder is, reading nothing, so that any folder can be.
  const HANDLE handle = CreateFileA(folder.empty() ? "." : folder.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), VOLUME_NAME_DOS);
  if (length >= name.size()) {
    name.resize(length);
    length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), VOLUME_NAME_DOS);
  }
  CloseHandle(handle);
  if (length == 0 || length >= name.size()) return {};
  name.resize(length);
  // Compared, not shown: UTF-8 holds every name.
  const int size = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(length), result.data(), size, nullptr, nullptr);
  return result;
}

InputFile::InputFile(const std::string& path, OnInterrupt) : path_(path) {
  // Sharing read only: while we read, nobody may change the file under us.
  handle_ = FromHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (handle_ == kNoHandle) ThrowSystem(texts::kCannotOpen, path_, GetLastError());
  // A pipe or a device has no size; it is read all the same.
  LARGE_INTEGER size;
  if (GetFileSizeEx(AsHandle(handle_), &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
}

InputFile::~InputFile() { Close(); }

size_t InputFile::Read(void* buffer, size_t size) {
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(size), &read, nullptr)) {
    ThrowSystem(texts::kCannotOpen, path_, GetLastError());
  }
  return read;
}

void InputFile::Close() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

void CheckCreatable(const std::string& path, Replace replace) {
  // Under Wine a name that is missing costs a read of the whole folder.
  const DWORD attributes = replace == Replace::Allowed ? GetFileAttributesA(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool blocked =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  // What creating it would answer.
  if (blocked) ThrowSystem(texts::kCannotCreate, path, ERROR_ACCESS_DENIED);
  const std::string directory = DirectoryOf(path);
  if (Probe(directory.empty() ? "." : directory) != Entry::Directory) {
    ThrowSystem(texts::kCannotCreate, path, ERROR_PATH_NOT_FOUND);
  }
}

// A program is given no flush of a folder by name alone: the renames are
// made durable through their files (OutputFile::FlushName).
void FlushFolder(const std::string&) {}

OutputFile::OutputFile(const std::string& path, Replace replace)
    : path_(path), replace_(replace), handle_(kNoHandle), platform_(std::make_unique<Platform>()) {
  // Refused at once rather than after the whole restore; Commit looks again.
  CheckCreatable(path_, replace_);
  // A short name of our own in the output's directory, so the final move stays
  // on one volume and a long output name does not push it past MAX_PATH.
  const std::string directory = DirectoryOf(path_);
  // Outputs made at once on several threads start from names of their own.
  static std::atomic<DWORD> made{0};
  DWORD unique = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (made++ * 0x9E3779B9u);
  for (int attempt = 0; attempt < 100 && handle_ == kNoHandle; ++attempt, unique += 0x9E3779B9u) {
    char name[32];
    std::snprintf(name, sizeof name, "~penu%08lX.tmp", static_cast<unsigned long>(unique));
    const std::string candidate = directory + name;
    handle_ = FromHandle(CreateFileA(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle_ != kNoHandle) {
      tempPath_ = candidate;
      // Then the system removes it also when the process is killed; where the
      // volume cannot, it is removed by its name on every other path.
      platform_->deleteOnClose = SetDeleteOnClose(AsHandle(handle_), true);
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (handle_ == kNoHandle) ThrowSystem(texts::kCannotCreate, path_, GetLastError());
  StartWriter();
}

void OutputFile::StartWriter() {
  platform_->target = HandleTarget(AsHandle(handle_));
  writer_ = std::make_unique<Writer>(platform_->target);
}

OutputFile::~OutputFile() {
  writer_.reset();
  CloseTemp();
  if (!committed_ && !platform_->deleteOnClose && !tempPath_.empty()) DeleteFileA(tempPath_.c_str());
}

void OutputFile::Commit() {
  FlushData();
  SharedFlush alone;
  FinishFlush(alone);
  Place();
  FlushName(alone);
}

// The content reaches the disk while the file is still marked for deletion:
// a flush can take seconds (minutes on a USB stick), and a kill or a closed
// console meanwhile then leaves nothing.
void OutputFile::FlushData() {
  FinishWrites();
  SystemFlushCalls calls(AsHandle(handle_));
  if (StartFlush(calls, platform_->deferred) != 0) ThrowAbout(texts::kWriteError, path_);
}

// Even the flush that leaves the disk's cache to the commit waits for the
// writes to reach the disk.
bool OutputFile::QuickFlush() { return false; }

void OutputFile::FinishFlush(SharedFlush& shared) {
  SystemFlushCalls calls(AsHandle(handle_));
  if (::FinishFlush(calls, platform_->deferred, shared.volumes) != 0) ThrowAbout(texts::kWriteError, path_);
  platform_->deferred = false;
}

void OutputFile::Place() {
  placed_ = IdOf(AsHandle(handle_));
  SystemCalls calls(AsHandle(handle_));
  const bool placed = PlaceFile(calls, path_, replace_ == Replace::Allowed, platform_->deleteOnClose);
  if (!placed && replace_ == Replace::Never) {
    // Taken: by which file, as the system's own rules find the name.
    const HANDLE holder = CreateFileA(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (holder != INVALID_HANDLE_VALUE) {
      const FileId id = IdOf(holder);
      CloseHandle(holder);
      throw NameTaken(texts::kCannotCreate, path_, Words(ERROR_ALREADY_EXISTS), id);
    }
  }
  if (!placed) ThrowAbout(texts::kCannotCreate, path_);
  committed_ = true;
  // Kept open for FlushName: the rename is not on the disk yet.
}

void OutputFile::FlushName(SharedFlush& shared) {
  if (handle_ == kNoHandle) return;
  // One file a folder is asked its volume, so that most files of a group
  // cost nothing more here.
  const std::string folder = DirectoryOf(path_);
  auto& folders = shared.namedFolders;
  if (std::find(folders.begin(), folders.end(), folder) != folders.end()) {
    CloseTemp();
    return;
  }
  folders.push_back(folder);
  SystemFlushCalls calls(AsHandle(handle_));
  const unsigned long error = FlushRenames(calls, shared.named);
  CloseTemp();
  if (error != 0) ThrowAbout(texts::kWriteError, path_);
}

void OutputFile::CloseTemp() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}
