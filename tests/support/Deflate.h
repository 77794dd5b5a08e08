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

// The parts compressed in order by zlib. `windowBits` is deflateInit2's:
// -15 for raw deflate, 15 for the zlib wrapper, 31 for gzip.
std::string Deflate(const DeflateParts& parts, int level = Z_DEFAULT_COMPRESSION, int strategy = Z_DEFAULT_STRATEGY,
                    int windowBits = -15);

// Raw deflate of `data` by zlib, ended with `flush`.
std::string Deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION, int flush = Z_FINISH,
                    int strategy = Z_DEFAULT_STRATEGY);
