#pragma once

// What both fuzz targets hold penu's decoding against: zlib fed one byte at a
// time, so that every outcome is known at the first byte that decides it.
#include <cstddef>
#include <cstdint>
#include <string>

// Ends the run as a finding: libFuzzer keeps the input that did it.
[[noreturn]] void Fail(const std::string& what);

// Takes a plain text so that a passing check costs nothing.
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

size_t Log2(size_t n);

enum class Outcome { Decoded, Refused, TooLarge };

struct Reading {
  Outcome outcome = Outcome::Refused;
  std::string error;      // when Refused: the message penu must give
  bool finished = false;  // decoded up to a final block
  size_t used = 0;        // bytes read before the outcome was known
  unsigned blocks = 0;    // blocks seen to their end
  uint32_t message = 0;   // a hash of zlib's own account of a data error
};

// zlib decoding `data` into `bytes`, stopping as TooLarge past `limit`. A
// stream is complete at its final block; input that stops earlier is complete
// only if it stops between blocks (as a producer that flushed but never
// finished leaves it) or holds nothing.
Reading InflateByteByByte(const uint8_t* data, size_t size, size_t limit, std::string& bytes);
