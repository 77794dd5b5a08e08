#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/Error.h"

// Where raw deflate data come from: fills up to `size` bytes, returns how many,
// 0 only at the end of the input.
using ReadFn = std::function<size_t(unsigned char* buffer, size_t size)>;
// Where decoded bytes go, in order.
using WriteFn = std::function<void(const unsigned char* data, size_t size)>;
// Room that the taker of the bytes lends for the next ones, so that they are
// made where they are kept: null, or `size` bytes that the next write takes
// from where they were made.
using RoomFn = std::function<unsigned char*(size_t& size)>;

// The most Inflate asks `read` for, and by default writes, at once. The
// output piece stays under 128 KiB, past which sanitizer builds map every
// block afresh.
constexpr size_t kInflateInputPiece = 65536;
constexpr size_t kInflateOutputPiece = 122880;

// The pieces Inflate reads into and makes its output in, made once for a
// list and lent to each of its streams in turn: freed after each small file,
// they would go back to the system and be faulted in again for the next.
class InflateBuffers {
 public:
  // For output pieces of `outputPiece` bytes (at least 1).
  explicit InflateBuffers(size_t outputPiece = kInflateOutputPiece);
  InflateBuffers(const InflateBuffers&) = delete;
  InflateBuffers& operator=(const InflateBuffers&) = delete;

  unsigned char* Input() const { return input_.get(); }
  unsigned char* Output() const { return output_.get(); }
  size_t OutputPiece() const { return outputPiece_; }

 private:
  std::unique_ptr<unsigned char[]> input_, output_;
  size_t outputPiece_;
};

// What Inflate throws where the stream itself is broken: the same for the
// same bytes, whenever and on whichever thread they are inflated.
class BrokenStream : public Error {
 public:
  using Error::Error;
};

// Inflates one raw deflate stream (no zlib or gzip wrapper, 32 KiB window)
// from `read` into `write`. Bytes after the final block are not read on.
// Input that ends on a block boundary without a final block is a complete
// stream, as a producer that flushed but never finished leaves it; input that
// ends inside a block throws BrokenStream("unexpected end of file"), and
// malformed data throw BrokenStream with zlib's text ("data error"); any other
// failure of zlib's is an Error with its text.
// The buffers' output piece is the most one call of `write` takes: tests
// and fuzzing choose small ones, so that a stream's events fall on its ends.
// `room`, if given, is asked before each piece; where it lends none, the
// piece is made in the buffers' own. One stream at a time uses the buffers.
void Inflate(const ReadFn& read, const WriteFn& write, InflateBuffers& buffers, const RoomFn& room = {});
// The same with buffers of its own, for pieces of `outputPiece` bytes.
void Inflate(const ReadFn& read, const WriteFn& write, size_t outputPiece = kInflateOutputPiece,
             const RoomFn& room = {});
