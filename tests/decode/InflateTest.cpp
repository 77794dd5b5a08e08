#include "decode/Inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
  return Deflate({{data, Z_FINISH}}, 6, Z_DEFAULT_STRATEGY, windowBits);
}

// A deflate stream written bit by bit, in the order the format packs them.
class Bits {
 public:
  // The low `count` bits of `value`, lowest first, as header fields go.
  Bits& Field(unsigned value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // A Huffman code of `length` bits, highest first.
  Bits& Code(unsigned code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  std::string bytes;

 private:
  void Bit(unsigned bit) {
    if (used % 8 == 0) bytes += '\0';
    bytes.back() = static_cast<char>(bytes.back() | bit << (used % 8));
    ++used;
  }
  size_t used = 0;
};

// The output piece that the fixtures below are cut for.
constexpr size_t kPiece = 61440;

// One fixed-Huffman final block: three 0xff, an 'a' and 239 matches of 258
// bytes at distance 1. The last match crosses the 61440th byte of output, and
// the end of the block lies in the byte that holds that match's distance, so
// zlib has taken every byte of the stream when its output first runs out.
const std::string kLateEnd = [] {
  Bits b;
  b.Field(1, 1).Field(1, 2);                                // final, fixed codes
  for (int i = 0; i < 3; ++i) b.Code(400 + 0xff - 144, 9);  // literals 144-255 have nine bits
  b.Code(48 + 'a', 8);
  for (int i = 0; i < 239; ++i) b.Code(192 + 285 - 280, 8).Code(0, 5);  // length code 285, distance code 0
  b.Code(0, 7);                                                        // end of block
  return b.bytes;
}();
const std::string kLateEndDecoded = "\xff\xff\xff" + std::string(1 + 258 * 239, 'a');

std::vector<Case> Cases() {
  const std::string text = Sample(100000, true);
  const std::string binary = Sample(300000, false, 7);
  const std::string whole = Deflate(text);
  const std::string flushed = Deflate(text, 6, Z_SYNC_FLUSH);
  const std::string exactPiece = Sample(kPiece, false, 3);  // one output piece, to the byte
  return {
      {"empty input is an empty stream", "", ""},
      {"stored blocks", Deflate(binary, 0), binary},
      {"fixed Huffman blocks", Deflate(text, 6, Z_FINISH, Z_FIXED), text},
      {"dynamic Huffman blocks", whole, text},
      {"binary data", Deflate(binary, 9), binary},
      {"bytes after the final block are ignored", whole + "trailing garbage\x01\x02", text},
      {"final empty fixed block", std::string("\x03\x00", 2), ""},
      {"a match across an output piece, the end in its last byte", kLateEnd, kLateEndDecoded},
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

// Feeds `input` to Inflate in pieces of at most `piece` bytes, its output
// in pieces of `outputPiece`; the error text or the output. With `lent`, the
// output is asked to be made in room lent in turn of each of those sizes (0
// lends none), as a writer's pieces have it, and must be.
std::pair<bool, std::string> InflateInPieces(const std::string& input, size_t piece, size_t outputPiece,
                                             const std::vector<size_t>& lent = {}) {
  size_t at = 0;
  std::string output;
  std::vector<unsigned char> room;
  size_t turn = 0;
  const unsigned char* lentAt = nullptr;
  RoomFn lend;
  if (!lent.empty()) {
    lend = [&](size_t& size) -> unsigned char* {
      size = lent[turn++ % lent.size()];
      room.assign(size + 1, 0xAA);  // one byte more, that must stay untouched
      lentAt = size > 0 ? room.data() : nullptr;
      return size > 0 ? room.data() : nullptr;
    };
  }
  try {
    Inflate(
        [&](unsigned char* buffer, size_t size) {
          const size_t n = std::min({size, piece, input.size() - at});
          std::copy_n(input.data() + at, n, buffer);
          at += n;
          return n;
        },
        [&](const unsigned char* data, size_t size) {
          EXPECT_LE(size, outputPiece);
          if (lentAt) {
            EXPECT_EQ(data, lentAt) << "not made in the room lent";
            EXPECT_LE(size, room.size() - 1);
            EXPECT_EQ(room.back(), 0xAA) << "made beyond the room lent";
          }
          output.append(reinterpret_cast<const char*>(data), size);
        },
        outputPiece, lend);
  } catch (const Error& e) {
    return {true, e.what()};
  }
  return {false, output};
}

TEST(Inflate, DecodesOrRejectsEveryCaseWhateverThePieceSize) {
  for (const Case& c : Cases()) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 30}) {
      for (size_t outputPiece : {size_t{258}, kPiece, kInflateOutputPiece}) {
        SCOPED_TRACE(std::string(c.name) + ", input in pieces of " + std::to_string(piece) +
                     ", output in pieces of " + std::to_string(outputPiece));
        const auto [failed, result] = InflateInPieces(c.input, piece, outputPiece);
        EXPECT_EQ(failed, c.error) << (failed ? result : "decoded " + std::to_string(result.size()) + " bytes");
        if (failed == c.error) {
          EXPECT_EQ(result.size(), c.expected.size());
          EXPECT_TRUE(result == c.expected);
        }
      }
    }
  }
}

// A writer lends the rest of its piece: less than an output piece at its
// end, nothing before its first, and the stream's events fall anywhere.
TEST(Inflate, MakesItsOutputInTheRoomLent) {
  for (const Case& c : Cases()) {
    for (const std::vector<size_t>& lent : {std::vector<size_t>{0, 1000, 122880, 61440, 7, 0, 300000},
                                            std::vector<size_t>{258, 61439}}) {
      SCOPED_TRACE(std::string(c.name) + ", first room " + std::to_string(lent[1]));
      const auto [failed, result] = InflateInPieces(c.input, 4096, kInflateOutputPiece, lent);
      EXPECT_EQ(failed, c.error) << (failed ? result : "decoded " + std::to_string(result.size()) + " bytes");
      if (failed == c.error) {
        EXPECT_TRUE(result == c.expected);
      }
    }
  }
}

// A list lends the same buffers to each of its files, whole or broken, in
// turn: nothing of one stream reaches the next.
TEST(Inflate, OneSetOfBuffersServesEveryStreamInTurn) {
  InflateBuffers buffers(kPiece);
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.name);
      size_t at = 0;
      std::string output;
      bool failed = false;
      try {
        Inflate(
            [&](unsigned char* buffer, size_t size) {
              const size_t n = std::min({size, size_t{4096}, c.input.size() - at});
              std::copy_n(c.input.data() + at, n, buffer);
              at += n;
              return n;
            },
            [&](const unsigned char* data, size_t size) { output.append(reinterpret_cast<const char*>(data), size); },
            buffers);
      } catch (const Error& e) {
        failed = true;
        output = e.what();
      }
      EXPECT_EQ(failed, c.error);
      EXPECT_TRUE(output == c.expected) << output.size() << " bytes";
    }
  }
}

TEST(Inflate, StopsReadingAtTheEndOfTheStream) {
  for (const std::string& deflated : {Deflate(Sample(1000, true)), kLateEnd}) {
    // Pieces that end inside the stream's last byte, and one that ends with it.
    for (size_t piece : {size_t{100}, deflated.size()}) {
      SCOPED_TRACE(std::to_string(deflated.size()) + " bytes of stream, input in pieces of " + std::to_string(piece));
      const std::string stream = deflated + std::string(200000, 'x');
      size_t at = 0;
      size_t lastRead = 0;
      Inflate(
          [&](unsigned char* buffer, size_t size) {
            lastRead = at;
            const size_t n = std::min({size, piece, stream.size() - at});
            std::copy_n(stream.data() + at, n, buffer);
            at += n;
            return n;
          },
          [](const unsigned char*, size_t) {}, kPiece);
      EXPECT_LT(lastRead, deflated.size()) << "read on after the final block";
    }
  }
}

}  // namespace
