/*
 * Builds deflate streams with zlib for tests. A Deflater owns one z_stream from construction to
 * destruction, and each Add pushes a piece through it. The free Deflate functions run a fresh
 * Deflater over the pieces in order and join what it gives out.
 */
#include "tests/support/Deflate.h"

#include <stdexcept>

Deflater::Deflater(int level, int strategy, int windowBits) {
  // Memory level is fixed at 8. A throw here skips the destructor, so deflateEnd only ever runs on
  // a stream that initialised.
  if (deflateInit2(&stream_, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
}

Deflater::~Deflater() { deflateEnd(&stream_); }

std::string Deflater::Add(const std::string& data, int flush) {
  z_stream& s = stream_;
  std::string out;
  unsigned char buffer[16384];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  int code;
  // A flush is done once deflate leaves room in the buffer; a finish once it says so.
  do {
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    code = deflate(&s, flush);
    if (code == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - s.avail_out);
  } while (s.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
  // Any input left here would be lost, since the next Add points next_in elsewhere.
  if (s.avail_in != 0) throw std::runtime_error("deflate left input unread");
  return out;
}

std::string Deflate(const DeflateParts& parts, int level, int strategy, int windowBits) {
  Deflater deflater(level, strategy, windowBits);
  std::string out;
  for (const auto& [data, flush] : parts) out += deflater.Add(data, flush);
  return out;
}

std::string Deflate(const std::string& data, int level, int flush, int strategy) {
  return Deflate(DeflateParts{{data, flush}}, level, strategy);
}
