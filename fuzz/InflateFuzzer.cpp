// Runs the inflate loop alone on the fuzz bytes, from memory to memory, in
// pieces whose sizes the input chooses, and checks each byte it writes, its
// outcome and how far it reads against zlib fed one byte at a time and
// against libdeflate.
//
// The first byte's low four bits are a count of piece sizes that follow, used
// in turn; none means pieces as large as Inflate asks for. Its high four bits
// choose the size of the output pieces; none means Inflate's own. The rest is
// the stream.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Inflate.h"
#include "fuzz/Reference.h"

namespace {

// Enough for many output pieces of the sizes the input chooses, and a little
// past Inflate's own; more would only slow each run.
constexpr size_t kLimit = 128u << 10;

// Sizes from 1 to 192 bytes, where the ends of blocks and of the input fall
// at every place of a piece, and from 2 KiB to 128 KiB, past what Inflate
// asks for at once.
size_t PieceSize(uint8_t code) { return code < 192 ? code + 1u : (code - 191u) << 11; }

// Output pieces from a byte to past a match, and up to Inflate's own size,
// whose end only the larger outputs reach.
size_t OutputPiece(uint8_t code) {
  static const size_t kSizes[16] = {kInflateOutputPiece, 1, 2, 3, 5, 8, 13, 64, 257, 258, 259, 1000, 4096, 32768,
                                    61440, 100000};
  return kSizes[code & 15];
}

// Room for 16 counts of input pieces, then 11 counters for the output piece.
enum : size_t { kPieces = kOwnTraits, kOutputPieces = kOwnTraits + 16 };

struct Tally {
  unsigned long decoded = 0;
  unsigned long decodedUnfinished = 0;
  unsigned long refusedData = 0;
  unsigned long refusedCut = 0;
  unsigned long tooLarge = 0;
} tally;

libdeflate_decompressor* libdeflate = nullptr;
std::vector<char> libdeflateOut;
std::string zlibOut;

void AtExit() {
  std::fprintf(stderr,
               "penu_fuzz_inflate: %lu decoded (%lu only by the flushed-stream rule), %lu data errors, %lu cut,"
               " %lu over %zu KiB not run\n",
               tally.decoded, tally.decodedUnfinished, tally.refusedData, tally.refusedCut, tally.tooLarge,
               kLimit >> 10);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  libdeflate = libdeflate_alloc_decompressor();
  Check(libdeflate != nullptr, "libdeflate_alloc_decompressor");
  libdeflateOut.resize(kLimit);
  zlibOut.reserve(kLimit + 16384);
  std::atexit(AtExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0] & 15, size - 1);
  size_t outputPiece = OutputPiece(data[0] >> 4);
  const uint8_t* sizes = data + 1;
  const uint8_t* stream = data + 1 + count;
  const size_t length = size - 1 - count;

  const Reading zlib = InflateByteByByte(stream, length, kLimit, zlibOut);
  if (!NoteReading(zlib, stream, length, zlibOut.size())) {
    ++tally.tooLarge;
    return 0;
  }
  Note(kPieces + count);
  Note(kOutputPieces + (data[0] >> 4) % 11);
  // At most some hundred pieces: they show what their ends can do, and a
  // piece of a byte for each of 128 KiB would only slow the run.
  outputPiece = std::max(outputPiece, zlibOut.size() / 128);

  if (zlib.outcome == Outcome::Decoded) {
    // libdeflate wants a final block, so refuses what was flushed but never finished.
    size_t used = 0;
    size_t produced = 0;
    if (libdeflate_deflate_decompress_ex(libdeflate, stream, length, libdeflateOut.data(), libdeflateOut.size(),
                                         &used, &produced) == LIBDEFLATE_SUCCESS) {
      Check(produced == zlibOut.size() && std::memcmp(libdeflateOut.data(), zlibOut.data(), produced) == 0,
            "zlib and libdeflate decode the stream differently");
    } else {
      ++tally.decodedUnfinished;
    }
    ++tally.decoded;
  } else {
    ++(zlib.error == texts::kUnexpectedEnd ? tally.refusedCut : tally.refusedData);
  }

  size_t at = 0;           // bytes handed to Inflate
  size_t lastRead = 0;     // where the latest read began
  size_t piece = 0;        // the next piece size to use
  unsigned endsSeen = 0;   // reads that found nothing left
  size_t written = 0;
  bool failed = false;
  std::string error;
  try {
    Inflate(
        [&](unsigned char* buffer, size_t room) {
          Check(room > 0, "Inflate asked for no bytes");
          Check(endsSeen == 0, "Inflate read on after the end of its input");
          lastRead = at;
          size_t n = std::min(room, length - at);
          if (count > 0) n = std::min(n, PieceSize(sizes[piece++ % count]));
          if (n == 0) ++endsSeen;
          std::memcpy(buffer, stream + at, n);
          at += n;
          return n;
        },
        [&](const unsigned char* bytes, size_t n) {
          Check(n > 0 && n <= outputPiece, "Inflate wrote nothing, or more than a piece");
          // Whatever Inflate writes, also before an error, is what zlib decoded there.
          Check(n <= zlibOut.size() - written && std::memcmp(bytes, zlibOut.data() + written, n) == 0,
                "Inflate wrote what zlib does not decode");
          written += n;
        },
        outputPiece);
  } catch (const Error& e) {
    failed = true;
    error = e.what();
  }

  if (zlib.outcome == Outcome::Decoded) {
    if (failed) Fail("Inflate refused a stream zlib decodes: " + error);
    Check(written == zlibOut.size(), "Inflate stopped short of what zlib decodes");
  } else {
    if (!failed) Fail("Inflate accepted a stream zlib refuses with \"" + zlib.error + "\"");
    if (error != zlib.error) Fail("Inflate said \"" + error + "\" where zlib says \"" + zlib.error + "\"");
  }
  // A final block or bad data decide at a byte: no piece after the one that holds it is read.
  if (zlib.finished || (failed && error != texts::kUnexpectedEnd)) {
    Check(lastRead < zlib.used, "Inflate read on past the byte that decided");
  } else {
    Check(at == length && endsSeen == 1, "Inflate did not read to the end of its input");
  }
  return 0;
}
