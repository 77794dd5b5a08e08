// Writes a fuzz target's starting inputs into a directory: one small patch of
// each kind the decoder has to tell apart, made by zlib at run time, behind
// the bytes that the target reads first.
//
// usage: penu_fuzz_corpus decode|inflate DIR
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Deflate.h"

namespace {

unsigned Next(unsigned& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

std::string Text(size_t size, unsigned key) {
  static const char* const words[] = {"patch ", "sound ", "data ", "\xe3\x81\xba\xe3\x81\xac ", "file\n", "0123 "};
  std::string out;
  unsigned x = key * 2654435761u + 1;
  while (out.size() < size) out += words[Next(x) % 6];
  out.resize(size);
  return out;
}

std::string Noise(size_t size, unsigned key) {
  std::string out(size, '\0');
  unsigned x = key * 2654435761u + 1;
  for (char& c : out) c = static_cast<char>(Next(x) >> 7);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 3 ? argv[1] : "";
  // For Decode, without and with an old output; for Inflate, counts of piece
  // sizes and the sizes: whole, bytes one by one, a mix, and large pieces;
  // then output pieces of a byte, of a match and of 60 KiB.
  std::vector<std::string> fronts;
  if (kind == "decode") {
    fronts = {std::string(1, '\0'), std::string(1, '\1')};
  } else if (kind == "inflate") {
    fronts = {std::string(1, '\0'), std::string("\1\0", 2), std::string("\3\6\0\xbf", 4), std::string("\1\xff", 2),
              std::string(1, '\x10'), std::string("\x91\xff", 2), std::string(1, '\xe0')};
  } else {
    std::fprintf(stderr, "usage: penu_fuzz_corpus decode|inflate DIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  const std::string text = Text(6000, 1);
  const std::string whole = Deflate(text);
  const std::string flushed = Deflate(text, 6, Z_SYNC_FLUSH);
  const std::string window = Noise(32768, 2);
  const std::vector<std::pair<const char*, std::string>> patches = {
      {"empty", ""},
      {"stored", Deflate(Noise(3000, 3), 0)},
      // More than Decode reads from the file at once.
      {"stored-long", Deflate(Noise(70000, 4), 0)},
      {"fixed", Deflate(text, 6, Z_FINISH, Z_FIXED)},
      {"dynamic", whole},
      {"dynamic-binary", Deflate(Noise(2000, 5) + text + Noise(2000, 5), 9)},
      {"farthest-match", Deflate(window + window.substr(0, 300), 9)},
      {"runs-to-1MiB", Deflate(std::string(1 << 20, 'z'), 9)},
      {"sync-flush-unfinished", flushed},
      {"full-flush-unfinished", Deflate(Noise(3000, 6), 6, Z_FULL_FLUSH)},
      {"partial-flush-unfinished", Deflate(text, 6, Z_PARTIAL_FLUSH)},
      {"flushes-then-finish",
       Deflate(DeflateParts{{text.substr(0, 2000), Z_SYNC_FLUSH},
                            {text.substr(2000, 2000), Z_FULL_FLUSH},
                            {text.substr(4000, 1000), Z_PARTIAL_FLUSH},
                            {text.substr(5000), Z_FINISH}})},
      {"cut-in-half", whole.substr(0, whole.size() / 2)},
      {"cut-one-short", whole.substr(0, whole.size() - 1)},
      {"cut-inside-flush-marker", flushed.substr(0, flushed.size() - 2)},
      {"trailing-bytes", whole + "trailing\x01\x02"},
      {"final-empty-fixed-block", std::string("\x03\x00", 2)},
      {"reserved-block-type", std::string("\x07\x00\x00", 3)},
      {"distance-too-far-back", std::string("\x03\x02\x00", 3)},
      {"stored-length-mismatch", std::string("\x01\x05\x00\x00\x00hello", 10)},
  };
  int index = 0;
  for (const auto& [name, patch] : patches) {
    for (const std::string& front : fronts) {
      const std::string path = dir + "/" + std::to_string(index++) + "-" + name;
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) {
        std::perror(path.c_str());
        return 1;
      }
      std::fwrite(front.data(), 1, front.size(), f);
      std::fwrite(patch.data(), 1, patch.size(), f);
      if (std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
      }
    }
  }
  std::printf("%d starting inputs in %s\n", index, dir.c_str());
  return 0;
}
