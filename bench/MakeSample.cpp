// Writes SIZE bytes of deterministic mixed data (text and binary stretches)
// to OUT as one raw deflate stream, without holding it in memory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <zlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-sample SIZE OUT\n");
    return 2;
  }
  const unsigned long long size = std::strtoull(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  static const char* const words[] = {"patch ", "sound ", "data ", "\xe3\x81\xba\xe3\x81\xac ", "file ",
                                      "0123 ", "\n", "restore ", "bmoc ", "window ", "\t", "texture "};
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string chunk, packed(1 << 20, '\0');
  unsigned x = 12345;
  unsigned long long made = 0;
  while (made < size) {
    chunk.clear();
    const bool text = ((made >> 20) % 3) != 2;  // two MiB of text, then one of binary
    while (chunk.size() < (1u << 20)) {
      x = x * 1103515245u + 12345u;
      if (text) {
        chunk += words[(x >> 16) % 12];
      } else if ((x >> 28) < 6) {
        chunk.append(1 + (x >> 20) % 40, static_cast<char>(x >> 8));
      } else {
        chunk += static_cast<char>(x >> 16);
      }
    }
    if (chunk.size() > size - made) chunk.resize(size - made);
    made += chunk.size();
    s.next_in = reinterpret_cast<Bytef*>(chunk.data());
    s.avail_in = static_cast<uInt>(chunk.size());
    const int flush = made >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      s.next_out = reinterpret_cast<Bytef*>(packed.data());
      s.avail_out = static_cast<uInt>(packed.size());
      deflate(&s, flush);
      std::fwrite(packed.data(), 1, packed.size() - s.avail_out, out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  return std::fclose(out) == 0 ? 0 : 1;
}
