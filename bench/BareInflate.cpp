// The yardsticks: the plainest single-pass raw inflate of one file into
// another, flushed to the disk as a durable restore is (unless --no-flush);
// with --no-write, reading and inflating alone, the floor of any zlib-based
// restore; and with --list, the same restore over many files in one process,
// each line of LIST naming an input and its output, separated by a tab (with
// --no-write, each input read and inflated in turn, its output unused).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench/Bare.h"

namespace {

// Inflates `inPath` into `outPath`, or into nothing when it is null.
bool Restore(const char* inPath, const char* outPath, bool flush) {
  const int in = OpenInput(inPath);
  const int out = outPath ? CreateOutput(outPath) : -1;
  if (in < 0 || (outPath && out < 0)) return false;
  static std::vector<unsigned char> ib(65536), ob(61440);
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
      if (code < 0 && code != Z_BUF_ERROR) return false;
      const size_t have = ob.size() - s.avail_out;
      if (outPath && !WriteAll(out, ob.data(), have)) return false;
    } while (s.avail_out == 0 && code != Z_STREAM_END);
  }
  inflateEnd(&s);
  if (!outPath) return code == Z_STREAM_END && CloseFile(in);
  if (flush && !Flush(out, outPath)) return false;
  return code == Z_STREAM_END && CloseFile(out) && CloseFile(in);
}

bool RestoreList(const char* listPath, bool write, bool flush) {
  std::FILE* list = std::fopen(listPath, "r");
  if (!list) return false;
  char line[4096];
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, list)) {
    std::string names = line;
    while (!names.empty() && (names.back() == '\n' || names.back() == '\r')) names.pop_back();
    const size_t tab = names.find('\t');
    if (tab == std::string::npos) {
      ok = false;
      break;
    }
    names[tab] = '\0';
    ok = Restore(names.c_str(), write ? names.c_str() + tab + 1 : nullptr, flush);
  }
  return std::fclose(list) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: bare-inflate IN OUT [--no-flush] | bare-inflate IN --no-write\n"
                 "       bare-inflate --list LIST [--no-flush | --no-write]\n");
    return 2;
  }
  const bool list = std::strcmp(argv[1], "--list") == 0;
  const bool noWrite = argc == 3 + list && std::strcmp(argv[argc - 1], "--no-write") == 0;
  const bool flush = !(argc == 4 && std::strcmp(argv[3], "--no-flush") == 0);
  if (list) return RestoreList(argv[2], !noWrite, flush) ? 0 : 1;
  return Restore(argv[1], noWrite ? nullptr : argv[2], flush) ? 0 : 1;
}
