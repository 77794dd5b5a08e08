#include "tests/support/Deflate.h"

#include <stdexcept>

namespace {

// Releases the stream on every path, also when a part fails.
class Deflater {
 public:
  Deflater(int level, int strategy, int windowBits) {
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
  }
  ~Deflater() { deflateEnd(&stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  z_stream stream{};
};

}  // namespace

std::string Deflate(const DeflateParts& parts, int level, int strategy, int windowBits) {
  Deflater deflater(level, strategy, windowBits);
  z_stream& s = deflater.stream;
  std::string out;
  unsigned char buffer[16384];
  for (const auto& [data, flush] : parts) {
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
    if (s.avail_in != 0) throw std::runtime_error("deflate left input unread");
  }
  return out;
}

std::string Deflate(const std::string& data, int level, int flush, int strategy) {
  return Deflate(DeflateParts{{data, flush}}, level, strategy);
}
