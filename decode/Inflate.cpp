#include "decode/Inflate.h"

#include <algorithm>

#include <zlib.h>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Sync.h"
#include "base/Texts.h"

namespace {

[[noreturn]] void ThrowZlib(int code) {
  if (code == Z_DATA_ERROR) throw BrokenStream(Ansi(zError(code)));
  throw Error(Ansi(zError(code)));
}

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

}  // namespace

InflateBuffers::InflateBuffers(size_t outputPiece)
    : input_(new unsigned char[kInflateInputPiece]), output_(new unsigned char[outputPiece]), outputPiece_(outputPiece) {}

void Inflate(const ReadFn& read, const WriteFn& write, size_t outputPiece, const RoomFn& room) {
  InflateBuffers buffers(outputPiece);
  Inflate(read, write, buffers, room);
}

void Inflate(const ReadFn& read, const WriteFn& write, InflateBuffers& buffers, const RoomFn& room) {
  unsigned char* const in = buffers.Input();
  const size_t outputPiece = buffers.OutputPiece();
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
      const size_t n = read(in, kInflateInputPiece);
      if (n == 0) {
        atEnd = true;
      } else {
        sawInput = true;
        s.next_in = in;
        s.avail_in = static_cast<uInt>(n);
      }
    }

    const uInt offered = s.avail_in;
    unsigned char* target = buffers.Output();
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
      if (sawInput && !atBlockBoundary) throw BrokenStream(Ansi(texts::kUnexpectedEnd));
      return;
    }
  }
}
