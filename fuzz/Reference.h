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

enum class Outcome { Decoded, Refused, TooLarge };

struct Reading {
  Outcome outcome = Outcome::Refused;
  std::string error;      // when Refused: the message penu must give
  bool finished = false;  // decoded up to a final block
  size_t used = 0;        // bytes read before the outcome was known
  unsigned blocks = 0;    // blocks seen to their end
  uint32_t message = 0;   // a hash of zlib's own account of a data error
};

// zlib is not built for coverage, so libFuzzer cannot tell inputs apart by
// what they make zlib do: these counters tell it what the references saw.
// Each target notes its own from kOwnTraits on.
extern uint8_t traits[128];
enum : size_t { kHeader = 0, kEnd = 8, kMessage = 16, kOutputBits = 48, kInputBits = 80, kOwnTraits = 100, kBlocks = 127 };

inline void Note(size_t at) { traits[at] = 1; }

// zlib decoding `data` into `bytes`, stopping as TooLarge past `limit`. A
// stream is complete at its final block; input that stops earlier is complete
// only if it stops between blocks (as a producer that flushed but never
// finished leaves it) or holds nothing.
Reading InflateByteByByte(const uint8_t* data, size_t size, size_t limit, std::string& bytes);

// Notes what zlib saw of `data`, decoded into `decoded` bytes. A TooLarge
// reading has nothing to teach: it clears every counter instead, so that
// libFuzzer collects no more of them, and returns false.
bool NoteReading(const Reading& r, const uint8_t* data, size_t size, size_t decoded);
