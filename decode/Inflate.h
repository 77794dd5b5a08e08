#pragma once

#include <cstddef>
#include <functional>

// Where raw deflate data come from: fills up to `size` bytes, returns how many,
// 0 only at the end of the input.
using ReadFn = std::function<size_t(unsigned char* buffer, size_t size)>;
// Where decoded bytes go, in order.
using WriteFn = std::function<void(const unsigned char* data, size_t size)>;
// Room that the taker of the bytes lends for the next ones, so that they are
// made where they are kept: null, or `size` bytes that the next write takes
// from where they were made.
using RoomFn = std::function<unsigned char*(size_t& size)>;

// The most Inflate asks `read` for, and by default writes, at once. Output
// pieces of 120 KiB take half the writes of 60 KiB ones and let zlib copy
// less into its window; larger ones gain little more, and sanitizer builds
// map blocks past 128 KiB afresh for every restore. A restore holds both
// pieces at a time.
constexpr size_t kInflateInputPiece = 65536;
constexpr size_t kInflateOutputPiece = 122880;

// Inflates one raw deflate stream (no zlib or gzip wrapper, 32 KiB window)
// from `read` into `write`. Bytes after the final block are not read on.
// Input that ends on a block boundary without a final block is a complete
// stream, as a producer that flushed but never finished leaves it; input that
// ends inside a block throws Error("unexpected end of file"), and malformed
// data throw Error with zlib's text for its return code ("data error").
// `outputPiece` (at least 1) is the most one call of `write` takes: tests
// and fuzzing choose small ones, so that a stream's events fall on its ends.
// `room`, if given, is asked before each piece; where it lends none, the
// piece is made in Inflate's own buffer.
void Inflate(const ReadFn& read, const WriteFn& write, size_t outputPiece = kInflateOutputPiece,
             const RoomFn& room = {});
