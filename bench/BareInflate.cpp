// The yardsticks: the plainest single-pass raw inflate of one file into
// another, flushed to the disk as penu does (unless --no-flush); and with
// --no-write, reading and inflating alone, the floor of any zlib-based restore.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

int main(int argc, char** argv) {
  const bool noWrite = argc == 3 && std::strcmp(argv[2], "--no-write") == 0;
  const bool flush = !(argc == 4 && std::strcmp(argv[3], "--no-flush") == 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bare-inflate IN OUT [--no-flush] | bare-inflate IN --no-write\n");
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  const int out = noWrite ? -1 : open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || (!noWrite && out < 0)) return 1;
  std::vector<unsigned char> ib(65536), ob(61440);
  z_stream s{};
  inflateInit2(&s, -15);
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    const ssize_t n = read(in, ib.data(), ib.size());
    if (n <= 0) break;
    s.next_in = ib.data();
    s.avail_in = static_cast<uInt>(n);
    do {
      s.next_out = ob.data();
      s.avail_out = static_cast<uInt>(ob.size());
      code = inflate(&s, Z_NO_FLUSH);
      if (code < 0 && code != Z_BUF_ERROR) return 1;
      const size_t have = ob.size() - s.avail_out;
      if (!noWrite && write(out, ob.data(), have) != static_cast<ssize_t>(have)) return 1;
    } while (s.avail_out == 0 && code != Z_STREAM_END);
  }
  inflateEnd(&s);
  if (noWrite) return code == Z_STREAM_END && close(in) == 0 ? 0 : 1;
  if (flush && fsync(out) != 0) return 1;
  return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
