#include "file/Writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// Never destroyed: a writer may still give a piece back while the process
// ends, and what it keeps stays reachable.
struct SparePieces {
  Mutex mutex;
  std::vector<unsigned char*> pieces;  // guarded by mutex
};
SparePieces& Spare() {
  static SparePieces* const spare = new SparePieces;
  return *spare;
}

}  // namespace

void ReleasePiece::operator()(unsigned char* piece) const {
  if (!piece) return;
  SparePieces& spare = Spare();
  std::lock_guard<Mutex> lock(spare.mutex);
  try {
    spare.pieces.push_back(piece);
  } catch (const std::bad_alloc&) {
    delete[] piece;
  }
}

PiecePointer TakePiece() {
  SparePieces& spare = Spare();
  {
    std::lock_guard<Mutex> lock(spare.mutex);
    if (!spare.pieces.empty()) {
      PiecePointer piece(spare.pieces.back());
      spare.pieces.pop_back();
      return piece;
    }
  }
  return PiecePointer(new unsigned char[kWriterPiece]);
}

Writer::Writer(WriteTarget& target) : target_(target) {}

Writer::~Writer() { Stop(); }

bool Writer::Write(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // The first piece's worth goes straight out, as the caller gives it: a
  // small output needs neither a thread nor a piece.
  if (GoesStraight() && size > 0) {
    if (failed_ || !target_.Write(p, size)) {
      failed_ = true;
      return false;
    }
    written_ += size;
    return true;
  }
  while (size > 0) {
    unsigned char* const end = FillingEnd();
    const size_t n = std::min(size, kWriterPiece - filling_.size);
    // Bytes made in the Room are where they belong already.
    if (p != end) std::memcpy(end, p, n);
    filling_.size += n;
    p += n;
    size -= n;
    if (filling_.size == kWriterPiece && !Hand()) return false;
  }
  return true;
}

unsigned char* Writer::Room(size_t& size) {
  size = 0;
  if (GoesStraight()) return nullptr;
  unsigned char* const end = FillingEnd();
  size = kWriterPiece - filling_.size;
  return end;
}

unsigned char* Writer::FillingEnd() {
  if (!filling_.data) {
    filling_.data = TakePiece();
    ++pieces_;
  }
  return filling_.data.get() + filling_.size;
}

bool Writer::Finish() {
  const bool written = FinishPieces();
  StopWriteBack();
  return written && !Failed();
}

bool Writer::FinishPieces() {
  if (!thread_.joinable()) {
    const bool written = !Failed() && (filling_.size == 0 || Put(filling_));
    filling_ = Piece{};
    if (!written) {
      std::lock_guard<Mutex> lock(mutex_);
      failed_ = true;
    }
    return written;
  }
  {
    std::lock_guard<Mutex> lock(mutex_);
    if (filling_.size > 0) queued_.push_back(std::move(filling_));
    filling_ = Piece{};
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  std::lock_guard<Mutex> lock(mutex_);
  spare_.clear();
  return !failed_;
}

// Passes the full piece on, and takes an empty one (or room for a new one)
// once one is free.
bool Writer::Hand() {
  if (!thread_.joinable() && !alone_) {
    try {
      thread_ = StartThread([this] { Run(); });
      threaded_ = true;
    } catch (const std::system_error&) {
      alone_ = true;
    }
  }
  if (alone_) {
    // Written here, and the piece filled again.
    const bool written = !Failed() && Put(filling_);
    filling_.size = 0;
    if (!written) {
      std::lock_guard<Mutex> lock(mutex_);
      failed_ = true;
    }
    return written;
  }
  std::unique_lock<Mutex> lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || !spare_.empty() || pieces_ < kWriterPieces; });
  if (failed_) return false;
  queued_.push_back(std::move(filling_));
  filling_ = Piece{};
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool Writer::Failed() {
  std::lock_guard<Mutex> lock(mutex_);
  return failed_;
}

void Writer::Run() {
  bool written = true;
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return abandoned_ || finishing_ || !queued_.empty(); });
    if (abandoned_ || queued_.empty()) return;
    Piece piece = std::move(queued_.front());
    queued_.pop_front();
    // After a failure the rest is only passed back: the output is lost.
    const bool lost = failed_ || !written;
    lock.unlock();
    if (!lost) written = Put(piece);
    piece.size = 0;
    lock.lock();
    if (!written) failed_ = true;
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

bool Writer::Put(const Piece& piece) {
  if (!target_.Write(piece.data.get(), piece.size)) return false;
  written_ += piece.size;
  if (written_ - writtenBack_ >= kWriteBackEvery) {
    RequestWriteBack(written_);
    writtenBack_ = written_;
  }
  return true;
}

void Writer::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<Mutex> lock(mutex_);
      abandoned_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  StopWriteBack();
}

// The system may take as long to start the write-back as to do it (Windows
// has only flushes that wait): a thread of its own waits for it, and takes
// what was written meanwhile in one go the next time.
void Writer::RequestWriteBack(std::uint64_t upTo) {
  {
    std::lock_guard<Mutex> lock(writeBackMutex_);
    if (!writeBackWorks_) return;
    writeBackUpTo_ = upTo;
  }
  if (!writeBackThread_.joinable()) {
    // Called where nothing may throw; without the thread the commit's flush
    // does it all.
    try {
      writeBackThread_ = StartThread([this] { RunWriteBack(); });
    } catch (...) {
      std::lock_guard<Mutex> lock(writeBackMutex_);
      writeBackWorks_ = false;
      return;
    }
  }
  writeBackChanged_.notify_all();
}

void Writer::RunWriteBack() {
  std::uint64_t from = 0;
  std::unique_lock<Mutex> lock(writeBackMutex_);
  for (;;) {
    writeBackChanged_.wait(lock, [&] { return writeBackStopped_ || writeBackUpTo_ > from; });
    if (writeBackStopped_) return;
    const std::uint64_t to = writeBackUpTo_;
    lock.unlock();
    const WriteTarget::Outcome outcome = target_.StartWriteBack(from, to - from);
    if (outcome == WriteTarget::Failed) {
      std::lock_guard<Mutex> written(mutex_);
      failed_ = true;
      changed_.notify_all();
    }
    lock.lock();
    from = to;
    if (outcome != WriteTarget::Started) {
      writeBackWorks_ = false;
      return;
    }
  }
}

void Writer::StopWriteBack() {
  if (!writeBackThread_.joinable()) return;
  {
    std::lock_guard<Mutex> lock(writeBackMutex_);
    writeBackStopped_ = true;
  }
  writeBackChanged_.notify_all();
  writeBackThread_.join();
}
