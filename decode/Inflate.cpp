#include "decode/Inflate.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include <zlib.h>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Sync.h"
#include "base/Texts.h"

namespace {

[[noreturn]] void ThrowZlib(int code) { throw Error(Ansi(zError(code))); }

// A raw inflater whose state is released on every path.
class RawInflater {
 public:
  RawInflater() {
    const int code = inflateInit2(&stream, -15);
    if (code != Z_OK) ThrowZlib(code);
  }
  ~RawInflater() { inflateEnd(&stream); }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  z_stream stream{};
};

// A buffer of the pieces' sizes, kept for the next stream when it is done:
// over a list of small files the heap would otherwise hand each back to the
// system after the file and have it faulted in again for the next.
class KeptBuffer {
 public:
  explicit KeptBuffer(size_t size) : size_(size) {
    if (Kept(size)) {
      std::lock_guard<Mutex> lock(PoolMutex());
      auto& kept = Pool();
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->second == size) {
          data_ = std::move(it->first);
          kept.erase(it);
          break;
        }
      }
    }
    if (!data_) data_.reset(new unsigned char[size]);
  }
  ~KeptBuffer() {
    if (!Kept(size_)) return;
    std::lock_guard<Mutex> lock(PoolMutex());
    // Enough for a restore and a check at once.
    if (Pool().size() < 4) Pool().emplace_back(std::move(data_), size_);
  }
  KeptBuffer(const KeptBuffer&) = delete;
  KeptBuffer& operator=(const KeptBuffer&) = delete;

  unsigned char* get() const { return data_.get(); }

 private:
  using Pool_ = std::vector<std::pair<std::unique_ptr<unsigned char[]>, size_t>>;
  static bool Kept(size_t size) { return size == kInflateInputPiece || size == kInflateOutputPiece; }
  static Mutex& PoolMutex() {
    static Mutex mutex;
    return mutex;
  }
  static Pool_& Pool() {
    static Pool_ pool;
    return pool;
  }

  std::unique_ptr<unsigned char[]> data_;
  size_t size_;
};

}  // namespace

void Inflate(const ReadFn& read, const WriteFn& write, size_t outputPiece, const RoomFn& room) {
  KeptBuffer in(kInflateInputPiece);
  KeptBuffer out(outputPiece);
  RawInflater inflater;
  z_stream& s = inflater.stream;

  bool sawInput = false;
  bool atEnd = false;
  bool atBlockBoundary = false;
  bool outputFull = false;
  for (;;) {
    // A call that filled the output may hold the stream's end in zlib's bit
    // buffer with every byte taken: only ask for more once zlib wants it.
    if (s.avail_in == 0 && !atEnd && !outputFull) {
      const size_t n = read(in.get(), kInflateInputPiece);
      if (n == 0) {
        atEnd = true;
      } else {
        sawInput = true;
        s.next_in = in.get();
        s.avail_in = static_cast<uInt>(n);
      }
    }

    const uInt offered = s.avail_in;
    unsigned char* target = out.get();
    size_t piece = outputPiece;
    if (room) {
      size_t lent = 0;
      if (unsigned char* where = room(lent); where && lent > 0) {
        target = where;
        piece = std::min(piece, lent);
      }
    }
    s.next_out = target;
    s.avail_out = static_cast<uInt>(piece);
    int code = inflate(&s, Z_NO_FLUSH);
    if (code == Z_NEED_DICT) code = Z_DATA_ERROR;  // a raw stream has no dictionary id
    if (code < 0 && code != Z_BUF_ERROR) ThrowZlib(code);

    const size_t produced = piece - s.avail_out;
    outputFull = s.avail_out == 0;
    // A call that moves nothing can still clear the end-of-block bit, so only
    // calls that made progress tell where the stream stands.
    if (produced > 0 || s.avail_in != offered) atBlockBoundary = (s.data_type & 128) != 0;
    if (produced > 0) write(target, produced);
    if (code == Z_STREAM_END) return;

    if (atEnd && produced == 0) {
      if (sawInput && !atBlockBoundary) throw Error(Ansi(texts::kUnexpectedEnd));
      return;
    }
  }
}
