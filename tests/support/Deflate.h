#pragma once

// zlib's deflate as the tests and the fuzzing tools make their inputs; no
// test framework and no file system, so that every build can take it.
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

// Pieces of data, each ended with its flush (Z_FINISH on the last for a
// complete stream, Z_SYNC_FLUSH, Z_FULL_FLUSH or Z_PARTIAL_FLUSH for one that
// was flushed but never finished).
using DeflateParts = std::vector<std::pair<std::string, int>>;

// One stream fed piece by piece, for inputs too large to hold at once.
// `windowBits` is deflateInit2's: -15 for raw deflate, 15 for the zlib
// wrapper, 31 for gzip.
class Deflater {
 public:
  explicit Deflater(int level = Z_DEFAULT_COMPRESSION, int strategy = Z_DEFAULT_STRATEGY, int windowBits = -15);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // What deflate gives out for `data` ended with `flush` (Z_NO_FLUSH keeps
  // what it may still match against). Throws std::runtime_error.
  std::string Add(const std::string& data, int flush);

 private:
  z_stream stream_{};
};

// The parts compressed in order by zlib.
std::string Deflate(const DeflateParts& parts, int level = Z_DEFAULT_COMPRESSION, int strategy = Z_DEFAULT_STRATEGY,
                    int windowBits = -15);

// Raw deflate of `data` by zlib, ended with `flush`.
std::string Deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION, int flush = Z_FINISH,
                    int strategy = Z_DEFAULT_STRATEGY);
