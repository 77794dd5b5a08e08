#include "decode/Inflate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/Error.h"
#include "tests/support/TestFiles.h"

namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;  // decoded bytes, or the error message when `error`
  bool error = false;
};

std::string Wrapped(const std::string& data, int windowBits) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::vector<Case> Cases() {
  const std::string text = Sample(100000, true);
  const std::string binary = Sample(300000, false, 7);
  const std::string whole = Deflate(text);
  const std::string flushed = Deflate(text, 6, Z_SYNC_FLUSH);
  const std::string exactPiece = Sample(61440, false, 3);  // one output piece, to the byte
  return {
      {"empty input is an empty stream", "", ""},
      {"stored blocks", Deflate(binary, 0), binary},
      {"fixed Huffman blocks", Deflate(text, 6, Z_FINISH, Z_FIXED), text},
      {"dynamic Huffman blocks", whole, text},
      {"binary data", Deflate(binary, 9), binary},
      {"bytes after the final block are ignored", whole + "trailing garbage\x01\x02", text},
      {"final empty fixed block", std::string("\x03\x00", 2), ""},
      {"flushed but never finished", flushed, text},
      {"full flush, never finished", Deflate(binary, 6, Z_FULL_FLUSH), binary},
      {"flushed exactly at an output piece", Deflate(exactPiece, 0, Z_SYNC_FLUSH), exactPiece},
      {"flushed exactly at an output piece, compressed", Deflate(exactPiece, 6, Z_SYNC_FLUSH), exactPiece},
      {"cut in the middle of a block", whole.substr(0, whole.size() / 2), "unexpected end of file", true},
      {"cut one byte short", whole.substr(0, whole.size() - 1), "unexpected end of file", true},
      {"cut after the first byte", whole.substr(0, 1), "unexpected end of file", true},
      {"flushed, cut inside the flush marker", flushed.substr(0, flushed.size() - 2), "unexpected end of file",
       true},
      {"gzip file", Wrapped(text, 31), "data error", true},
      {"zlib-wrapped file", Wrapped(text, 15), "data error", true},
      {"reserved block type", std::string("\x07\x00\x00", 3), "data error", true},
      {"distance too far back", std::string("\x03\x02\x00", 3), "data error", true},
  };
}

// Feeds `input` to Inflate in pieces of at most `piece` bytes; the error text or the output.
std::pair<bool, std::string> InflateInPieces(const std::string& input, size_t piece) {
  size_t at = 0;
  std::string output;
  try {
    Inflate(
        [&](unsigned char* buffer, size_t size) {
          const size_t n = std::min({size, piece, input.size() - at});
          std::copy_n(input.data() + at, n, buffer);
          at += n;
          return n;
        },
        [&](const unsigned char* data, size_t size) { output.append(reinterpret_cast<const char*>(data), size); });
  } catch (const Error& e) {
    return {true, e.what()};
  }
  return {false, output};
}

TEST(Inflate, DecodesOrRejectsEveryCaseWhateverThePieceSize) {
  for (const Case& c : Cases()) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 30}) {
      SCOPED_TRACE(std::string(c.name) + ", input in pieces of " + std::to_string(piece));
      const auto [failed, result] = InflateInPieces(c.input, piece);
      EXPECT_EQ(failed, c.error) << (failed ? result : "decoded " + std::to_string(result.size()) + " bytes");
      if (failed == c.error) {
        EXPECT_EQ(result.size(), c.expected.size());
        EXPECT_TRUE(result == c.expected);
      }
    }
  }
}

TEST(Inflate, StopsReadingAtTheEndOfTheStream) {
  const std::string stream = Deflate(Sample(1000, true)) + std::string(200000, 'x');
  size_t calls = 0;
  Inflate(
      [&](unsigned char* buffer, size_t size) {
        ++calls;
        const size_t n = std::min<size_t>(size, 100);
        std::copy_n(stream.data() + (calls - 1) * 100, n, buffer);
        return n;
      },
      [](const unsigned char*, size_t) {});
  EXPECT_LT(calls, 20u);
}

}  // namespace
