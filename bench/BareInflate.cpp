// The yardsticks: the plainest single-pass raw inflate of one file into
// another, flushed to the disk as a durable restore is (unless --no-flush);
// and with --no-write, reading and inflating alone, the floor of any
// zlib-based restore.
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "bench/Bare.h"

int main(int argc, char** argv) {
  const bool noWrite = argc == 3 && std::strcmp(argv[2], "--no-write") == 0;
  const bool flush = !(argc == 4 && std::strcmp(argv[3], "--no-flush") == 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bare-inflate IN OUT [--no-flush] | bare-inflate IN --no-write\n");
    return 2;
  }
  const int in = OpenInput(argv[1]);
  const int out = noWrite ? -1 : CreateOutput(argv[2]);
  if (in < 0 || (!noWrite && out < 0)) return 1;
  std::vector<unsigned char> ib(65536), ob(61440);
  z_stream s{};
  inflateInit2(&s, -15);
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    const long n = ReadSome(in, ib.data(), ib.size());
    if (n <= 0) break;
    s.next_in = ib.data();
    s.avail_in = static_cast<uInt>(n);
    do {
      s.next_out = ob.data();
      s.avail_out = static_cast<uInt>(ob.size());
      code = inflate(&s, Z_NO_FLUSH);
      if (code < 0 && code != Z_BUF_ERROR) return 1;
      const size_t have = ob.size() - s.avail_out;
      if (!noWrite && !WriteAll(out, ob.data(), have)) return 1;
    } while (s.avail_out == 0 && code != Z_STREAM_END);
  }
  inflateEnd(&s);
  if (noWrite) return code == Z_STREAM_END && CloseFile(in) ? 0 : 1;
  if (flush && !Flush(out, argv[2])) return 1;
  return CloseFile(out) && CloseFile(in) ? 0 : 1;
}
