// Writes deterministic mixed data (text and binary stretches) as raw deflate
// streams, without holding them in memory: one large file of SIZE bytes, or
// with --small COUNT files of 4 to 64 KiB each in DIR (p0000.dat_bmoc, ...),
// the same set for the same COUNT, a larger COUNT starting with a smaller one's;
// or with --set COUNT files of 8 MiB each in DIR, a patch set: every fourth
// of random bytes, which deflate cannot shrink, the others of the large kind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

namespace {

// One generator runs through all the files of a set, so that every file
// differs.
struct Mixed {
  unsigned x = 12345;
  unsigned Next() { return x = x * 1103515245u + 12345u; }
};

// Deflates `size` bytes of `mixed` into `out`: stretches of text, twice as
// many as of binary, each 2^stretchBits bytes long; or, if `random`, bytes
// without any pattern deflate would find.
bool WriteSample(Mixed& mixed, unsigned long long size, unsigned stretchBits, bool random, std::FILE* out) {
  static const char* const words[] = {"patch ", "sound ", "data ", "\xe3\x81\xba\xe3\x81\xac ", "file ",
                                      "0123 ", "\n", "restore ", "bmoc ", "window ", "\t", "texture "};
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string chunk, packed(1 << 20, '\0');
  const size_t stretch = size_t{1} << stretchBits;
  unsigned long long made = 0;
  do {
    chunk.clear();
    const bool text = ((made >> stretchBits) % 3) != 2;
    while (chunk.size() < stretch) {
      const unsigned x = mixed.Next();
      if (random) {
        // The top byte: bit k of this generator repeats every 2^(k+1) draws,
        // which for the low bits deflate's window would find.
        chunk += static_cast<char>(x >> 24);
      } else if (text) {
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
  } while (made < size);
  deflateEnd(&s);
  return !std::ferror(out);
}

bool WriteFile(Mixed& mixed, unsigned long long size, unsigned stretchBits, bool random,
               const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = WriteSample(mixed, size, stretchBits, random, out);
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  Mixed mixed;
  if (argc == 4 && std::strcmp(argv[1], "--small") == 0) {
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    for (unsigned long i = 0; i < count; ++i) {
      const unsigned long long size = 4096 + mixed.Next() % (60 * 1024 + 1);
      char name[32];
      std::snprintf(name, sizeof name, "/p%04lu.dat_bmoc", i);
      // Stretches of 16 KiB, so that a small file holds both kinds.
      if (!WriteFile(mixed, size, 14, false, argv[3] + std::string(name))) return 1;
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--set") == 0) {
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    // A game's folder names its parts, none alike.
    static const char* const kinds[] = {"sound", "texture", "model", "script"};
    for (unsigned long i = 0; i < count; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "/%s%02lu.pak_bmoc", kinds[i % 4], i / 4);
      if (!WriteFile(mixed, 8 << 20, 20, i % 4 == 1, argv[3] + std::string(name))) return 1;
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: make-sample SIZE OUT | make-sample --small COUNT DIR\n"
                 "       make-sample --set COUNT DIR\n");
    return 2;
  }
  // Stretches of 1 MiB: two of text, then one of binary.
  return WriteFile(mixed, std::strtoull(argv[1], nullptr, 10), 20, false, argv[2]) ? 0 : 1;
}
