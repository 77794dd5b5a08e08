#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/Sync.h"
#include "base/Thread.h"

// Writes an output beside the work that produces it. The first kWriterPiece
// bytes are written at once, on the caller's thread, so that a small output
// costs no more than plain writes. What follows is gathered into pieces of
// kWriterPiece, which a thread of its own writes while the caller goes on, a
// few pieces ahead at most; every kWriteBackEvery bytes another thread asks
// the system to start putting them on the disk, so that the flush of the
// commit finds little left to wait for.
//
// Nothing on the writer's thread throws: a failed write is kept and answered
// to the caller's next call, which reports it on its own thread. Where the
// system starts no thread, the caller writes every piece itself.

constexpr size_t kWriterPiece = 1 << 20;
// In all, one being filled and the rest waiting or being written.
constexpr size_t kWriterPieces = 4;
constexpr std::uint64_t kWriteBackEvery = 8 << 20;

// The pieces of every writer of the process, kept once made: the next output
// fills pieces already faulted in, where new ones would be mapped afresh by
// the system for each output (and each of them on every thread at once).
// As many are made as are ever in flight together.
struct ReleasePiece {
  void operator()(unsigned char* piece) const;
};
using PiecePointer = std::unique_ptr<unsigned char[], ReleasePiece>;
// A piece of kWriterPiece bytes.
PiecePointer TakePiece();

// Where a Writer's pieces go: the open output file.
class WriteTarget {
 public:
  virtual ~WriteTarget() = default;
  // Appends all `size` bytes; false once the system writes no more.
  virtual bool Write(const unsigned char* data, size_t size) = 0;
  // Puts the `size` bytes written at `offset` (or more) on the disk, or
  // starts to: it runs beside the writes, and may wait for the disk. Only the
  // commit's flush says that they got there. Unavailable where the system
  // cannot do it: the file is then not asked again. Failed where the disk
  // refused data: a later flush need not say so again, so the output is lost
  // as by a failed write.
  enum Outcome { Started, Unavailable, Failed };
  virtual Outcome StartWriteBack(std::uint64_t offset, std::uint64_t size) = 0;
};

class Writer {
 public:
  explicit Writer(WriteTarget& target);
  // Drops what is not written yet and waits for the threads, which end after
  // the piece they are writing or the write-back they started, if any.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Takes all `size` bytes; false once it knows that a write has failed,
  // which Finish says at the latest.
  bool Write(const void* data, size_t size);
  // Room in the piece being gathered, so that the caller can produce its
  // next bytes there and a Write of them copies nothing; null (and `size`
  // 0) while the output still goes straight out. Good until the next call.
  unsigned char* Room(size_t& size);
  // Writes what is left and waits until it is written; true if every byte
  // was. A write-back still asked for is dropped: the commit's flush covers
  // it. Nothing may be written after it.
  bool Finish();
  // The same but for the write-back, which goes on: the pieces and the
  // writing thread are let go, and Finish is left to wait for the rest.
  bool FinishPieces();
  // Whether everything was written on the caller's thread, so that Finish
  // has at most one piece to write and no thread to wait for.
  bool Straight() const { return !threaded_; }

 private:
  struct Piece {
    PiecePointer data;
    size_t size = 0;
  };

  // Whether the next bytes still go straight out.
  bool GoesStraight() const { return Straight() && written_ < kWriterPiece; }
  // Where the piece being gathered ends, given one.
  unsigned char* FillingEnd();
  bool Hand();
  // The failure as the write-back's thread may set it.
  bool Failed();
  void Run();
  bool Put(const Piece& piece);
  void Stop();
  void RequestWriteBack(std::uint64_t upTo);
  void RunWriteBack();
  void StopWriteBack();

  WriteTarget& target_;
  Piece filling_;
  size_t pieces_ = 0;  // allocated so far, at most kWriterPieces

  Mutex mutex_;
  CondVar changed_;
  std::deque<Piece> queued_;  // full pieces for the thread, oldest first
  std::vector<Piece> spare_;  // written ones, for the caller to fill again
  bool finishing_ = false;    // the thread ends once the queue is empty
  bool abandoned_ = false;    // the thread ends now
  bool failed_ = false;
  std::thread thread_;

  // The caller's: no thread could be started, so it writes every piece.
  bool alone_ = false;
  bool threaded_ = false;  // the writing thread was started

  // Whoever writes: the caller until there is a thread.
  std::uint64_t written_ = 0;
  std::uint64_t writtenBack_ = 0;  // asked for so far

  // The write-back's own thread, started by whoever writes, and what it is
  // asked to start.
  Mutex writeBackMutex_;
  CondVar writeBackChanged_;
  std::uint64_t writeBackUpTo_ = 0;
  bool writeBackWorks_ = true;
  bool writeBackStopped_ = false;
  std::thread writeBackThread_;
};
