/*
 * Runs zlib's raw inflate over the input one byte at a time on a single reused stream. It fills a
 * Reading with the outcome, the bytes read when that outcome became known, the blocks that ended,
 * and a hash of zlib's error text. NoteReading then turns such a Reading, with the same data, into
 * libFuzzer's extra counters in traits.
 */
#include "fuzz/Reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

#include "base/Texts.h"

namespace {

// One stream for every run, reset between them: taking its state and window
// afresh costs more than a small input's whole decoding.
class ZlibStream {
 public:
  ZlibStream() {
    // Window bits of -15 mean raw deflate, with no zlib header or checksum, and a 32 KiB window.
    if (inflateInit2(&s, -15) != Z_OK) Fail("inflateInit2");
  }
  ~ZlibStream() { inflateEnd(&s); }
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  z_stream& Reset() {
    if (inflateReset(&s) != Z_OK) Fail("inflateReset");
    return s;
  }

 private:
  z_stream s{};
};

// Floor of log2, where 0 and 1 both give 0; for example, 6000 gives 12.
size_t Log2(size_t n) {
  size_t bits = 0;
  while (n >>= 1) ++bits;
  return bits;
}

}  // namespace

// The section name makes libFuzzer read these bytes as extra coverage counters, and used keeps the
// linker from dropping them.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t traits[128];

void Fail(const std::string& what) {
  std::fprintf(stderr, "penu fuzzing: %s\n", what.c_str());
  std::abort();
}

Reading InflateByteByByte(const uint8_t* data, size_t size, size_t limit, std::string& bytes) {
  static ZlibStream zlib;
  z_stream& s = zlib.Reset();
  Reading r;
  unsigned char out[16384];
  bool betweenBlocks = false;
  bytes.clear();
  for (size_t i = 0; i < size; ++i) {
    s.next_in = const_cast<Bytef*>(data + i);
    s.avail_in = 1;
    r.used = i + 1;
    for (;;) {
      const uInt offered = s.avail_in;
      s.next_out = out;
      s.avail_out = sizeof out;
      const int code = inflate(&s, Z_NO_FLUSH);
      const size_t produced = sizeof out - s.avail_out;
      // zlib's end-of-block bit only means something after a call that moved.
      if (produced > 0 || s.avail_in != offered) {
        // Bit 128 is set when zlib stopped at a block's end; counting only the step into that
        // state counts each boundary once.
        const bool now = (s.data_type & 128) != 0;
        if (now && !betweenBlocks) ++r.blocks;
        betweenBlocks = now;
      }
      bytes.append(reinterpret_cast<const char*>(out), produced);
      if (bytes.size() > limit) {
        r.outcome = Outcome::TooLarge;
        return r;
      }
      if (code == Z_STREAM_END) {
        r.outcome = Outcome::Decoded;
        r.finished = true;
        return r;
      }
      if (code != Z_OK && code != Z_BUF_ERROR) {
        r.error = zError(code == Z_NEED_DICT ? Z_DATA_ERROR : code);
        uint32_t hash = 2166136261u;
        // An FNV-1a hash, so each distinct zlib message maps to a stable number.
        for (const char* c = s.msg ? s.msg : ""; *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
        r.message = hash;
        return r;
      }
      if (s.avail_out > 0) {
        Check(s.avail_in == 0, "zlib left a byte unread with room to spare");
        break;
      }
    }
  }
  // Input that ends without a final block is accepted only if it is empty or stopped between
  // blocks.
  if (size == 0 || betweenBlocks) {
    r.outcome = Outcome::Decoded;
  } else {
    r.error = texts::kUnexpectedEnd;
  }
  return r;
}

bool NoteReading(const Reading& r, const uint8_t* data, size_t size, size_t decoded) {
  if (r.outcome == Outcome::TooLarge) {
    std::fill(std::begin(traits), std::end(traits), 0);
    return false;
  }
  traits[kBlocks] = static_cast<uint8_t>(std::min(r.blocks, 255u));
  if (size > 0) Note(kHeader + (data[0] & 7));  // the first block's type, and whether it is the last
  Note(kInputBits + Log2(size));
  Note(kOutputBits + Log2(decoded));
  if (r.outcome == Outcome::Decoded) {
    // Slots 0 and 1 are a final block with bytes left over or without, 2 is empty input, and 3 is
    // an unfinished stream that stopped between blocks.
    Note(kEnd + (r.finished ? (r.used < size ? 0 : 1) : (size == 0 ? 2 : 3)));
  } else if (r.error == texts::kUnexpectedEnd) {
    Note(kEnd + 4);
  } else {
    Note(kMessage + r.message % 32);  // zlib's own account of what is wrong, one counter per text
  }
  return true;
}
