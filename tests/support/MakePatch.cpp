// make-patch: the patch files that the shell and Python tests and the
// scripts need, made in one place by zlib. The same options make the same
// bytes on every run, so a test can make the plain content again to check an
// output against it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Deflate.h"
#include "tests/support/Sample.h"

namespace {

const char kUsage[] =
    "usage: make-patch [CONTENT] [OPTIONS] OUT...\n"
    "content (none: empty):\n"
    "  --text TEXT       the bytes of TEXT\n"
    "  --words SIZE      SIZE bytes of text-like data\n"
    "  --random SIZE     SIZE bytes that do not compress\n"
    "  --zeros SIZE      SIZE zero bytes\n"
    "  --variant N       which words or random bytes (default 1)\n"
    "  --times N         the content N times over\n"
    "the stream:\n"
    "  --level L         deflate's level (default 6)\n"
    "  --segments N      the content deflated once and ended by a full flush,\n"
    "                    that written N times, then an empty final block\n"
    "  --skip N          leave out the stream's first N bytes\n"
    "  --cut N           end the stream at its byte N (a patch cut short)\n"
    "  --pieces N        write it in N pieces, --pause MS between them\n"
    "what is written:\n"
    "  --plain           the content itself, as a restore must write it\n"
    "  --verify          write nothing: print how many OUT files hold the content\n"
    "  --count N         N files: OUT holds one %d (or %03d...); file i takes the variant plus i\n"
    "OUT is a file, or - for standard output. SIZE may end in K, M or G.\n";

// Kept apart from other errors so that main can answer bad arguments with exit code 2 and a
// pointer to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Content is made and passed on 1 MiB at a time, so even a --zeros 4G file never sits in memory
// whole, unless --segments or --pieces collects it.
constexpr size_t kChunk = 1 << 20;
// The default --cut: as the upper end in Write's std::min it never shortens the stream.
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

enum class Kind { kText, kWords, kRandom, kZeros };

struct Options {
  Kind kind = Kind::kText;
  std::string text;
  std::uint64_t size = 0;
  std::uint64_t variant = 1;
  std::uint64_t times = 1;
  std::uint64_t segments = 0;
  std::uint64_t skip = 0;
  std::uint64_t cut = kNoEnd;
  std::uint64_t pieces = 1;
  std::uint64_t pauseMs = 0;
  std::uint64_t count = 0;
  int level = 6;
  bool plain = false;
  bool verify = false;
  std::vector<std::string> outs;
};

// Reads a decimal count. With `sized`, one trailing K, M or G shifts it by 10, 20 or 30 bits, so
// "4K" gives 4 << 10 = 4096.
std::uint64_t Number(const std::string& text, bool sized = false) {
  char* end = nullptr;
  std::uint64_t n = std::strtoull(text.c_str(), &end, 10);
  // strtoull would take a leading minus and wrap it round, so that is refused by hand. An end at
  // the start means there were no digits at all.
  if (end == text.c_str() || text[0] == '-') throw UsageError("not a number: " + text);
  if (sized && *end) {
    const char* units = "KMG";
    const char* unit = std::strchr(units, *end);
    if (!unit || end[1]) throw UsageError("not a size: " + text);
    n <<= 10 * (unit - units + 1);
  } else if (*end) {
    throw UsageError("not a number: " + text);
  }
  return n;
}

// Options and OUTs may come in any order, and a later content option replaces an earlier one.
// value() consumes the next argument by moving i on.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--text") {
      o.kind = Kind::kText;
      o.text = value();
    } else if (arg == "--words" || arg == "--random" || arg == "--zeros") {
      o.kind = arg == "--words" ? Kind::kWords : arg == "--random" ? Kind::kRandom : Kind::kZeros;
      o.size = Number(value(), true);
    } else if (arg == "--variant") {
      o.variant = Number(value());
    } else if (arg == "--times") {
      o.times = Number(value());
    } else if (arg == "--level") {
      o.level = static_cast<int>(Number(value()));
      // Number refuses a minus sign, so only the upper bound needs a check.
      if (o.level > 9) throw UsageError("levels go from 0 to 9");
    } else if (arg == "--segments") {
      o.segments = Number(value());
    } else if (arg == "--skip") {
      o.skip = Number(value(), true);
    } else if (arg == "--cut") {
      o.cut = Number(value(), true);
    } else if (arg == "--pieces") {
      o.pieces = Number(value());
      if (o.pieces == 0) throw UsageError("--pieces takes at least 1");
    } else if (arg == "--pause") {
      o.pauseMs = Number(value());
    } else if (arg == "--count") {
      o.count = Number(value());
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--plain") {
      o.plain = true;
    } else if (arg == "--verify") {
      o.verify = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      throw UsageError("no option " + arg);
    } else {
      o.outs.push_back(arg);
    }
  }
  if (o.outs.empty()) throw UsageError("no OUT given");
  if (o.count > 0 && o.outs.size() != 1) throw UsageError("--count takes one OUT");
  return o;
}

// OUT of a batch with its number in place of the one %d (%03d pads with zeros).
std::string NameOf(const std::string& pattern, std::uint64_t number) {
  const size_t at = pattern.find('%');
  // For example, "out%03d.bin" with 7 finds % at 3 and 'd' at 6. The flags "03" give width 3
  // padded with '0', so the name is "out007.bin"; a plain %d gives no padding.
  size_t end = at == std::string::npos ? at : pattern.find_first_not_of("0123456789", at + 1);
  // The digits must end in 'd', and no second % may follow it.
  if (at == std::string::npos || end == std::string::npos || pattern[end] != 'd' ||
      pattern.find('%', end) != std::string::npos) {
    throw UsageError("--count needs OUT with one %d: " + pattern);
  }
  const std::string digits = std::to_string(number);
  const std::string flags = pattern.substr(at + 1, end - at - 1);
  const size_t width = flags.empty() ? 0 : std::strtoul(flags.c_str(), nullptr, 10);
  const char pad = !flags.empty() && flags[0] == '0' ? '0' : ' ';
  const std::string padded = std::string(width > digits.size() ? width - digits.size() : 0, pad) + digits;
  return pattern.substr(0, at) + padded + pattern.substr(end + 1);
}

// The plain content of one file, chunk by chunk: what a restore must write.
void Produce(const Options& o, std::uint64_t variant, const std::function<void(const std::string&)>& take) {
  // Each round starts again from the same state and chunk keys, so --times N gives the same
  // content N times. Text content does not use the size.
  for (std::uint64_t round = 0; round < o.times; ++round) {
    if (o.kind == Kind::kText) {
      take(o.text);
      continue;
    }
    std::uint64_t state = variant;  // the random bytes'
    std::uint64_t chunk = 0;
    for (std::uint64_t made = 0; made < o.size; made += kChunk, ++chunk) {
      // The last chunk of a round may be short: a size of 1.5 MiB gives one full chunk and one of
      // 512 KiB.
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(kChunk, o.size - made));
      std::string bytes;
      if (o.kind == Kind::kWords) {
        // A key a chunk, so that no two chunks of a large file are alike.
        bytes = Sample(n, true, static_cast<unsigned>(variant * 65536 + chunk));
      } else if (o.kind == Kind::kZeros) {
        bytes.assign(n, '\0');
      } else {
        bytes.resize(n);
        // Eight bytes per step. The final step copies only what is left when n is not a multiple
        // of 8.
        for (size_t i = 0; i < n; i += 8) {
          // splitmix64: no pattern that deflate could use.
          std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
          z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
          z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
          z ^= z >> 31;
          std::memcpy(&bytes[i], &z, std::min<size_t>(8, n - i));
        }
      }
      take(bytes);
    }
  }
}

// What goes to OUT: the plain content, or its raw deflate stream.
void Stream(const Options& o, std::uint64_t variant, const std::function<void(const std::string&)>& take) {
  if (o.plain || o.verify) {
    // Plain and verify both deal in what a restore yields. With --segments, that is the content
    // once per segment.
    const std::uint64_t rounds = o.segments ? o.segments : 1;
    for (std::uint64_t i = 0; i < rounds; ++i) Produce(o, variant, take);
    return;
  }
  if (o.segments) {
    // A full flush leaves nothing for the next segment to refer back to, so
    // copies of the same bytes in a row are a valid stream.
    std::string plain;
    Produce(o, variant, [&](const std::string& bytes) { plain += bytes; });
    // Compressed once from the whole content and then repeated. Z_FULL_FLUSH ends the segment
    // byte-aligned with its history reset.
    const std::string segment = Deflater(o.level).Add(plain, Z_FULL_FLUSH);
    for (std::uint64_t i = 0; i < o.segments; ++i) take(segment);
    // Deflate with its default Z_FINISH on no data gives just the final empty block that ends the
    // stream.
    take(Deflate("", o.level));
    return;
  }
  Deflater deflater(o.level);
  // Z_NO_FLUSH lets deflate hold back output, so some calls pass on an empty string. The Z_FINISH
  // after the content gives out the rest.
  Produce(o, variant, [&](const std::string& bytes) { take(deflater.Add(bytes, Z_NO_FLUSH)); });
  take(deflater.Add("", Z_FINISH));
}

class Output {
 public:
  explicit Output(const std::string& path) : path_(path) {
    // "-" means stdout, which neither the destructor nor Close ever fcloses.
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot write " + path);
  }
  ~Output() {
    // This is only reached with an open file when Close was not called, as after a throw. Errors
    // here are not reported.
    if (file_ && file_ != stdout) std::fclose(file_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(const char* data, size_t size) {
    if (size && std::fwrite(data, 1, size, file_) != size) throw std::runtime_error("cannot write " + path_);
  }
  // Written through, so that a reader of a pipe sees it now.
  void Flush() {
    if (std::fflush(file_) != 0) throw std::runtime_error("cannot write " + path_);
  }
  void Close() {
    Flush();
    // file_ is cleared before fclose so that the destructor never closes it a second time, even
    // when fclose fails.
    std::FILE* file = file_;
    file_ = nullptr;
    if (file != stdout && std::fclose(file) != 0) throw std::runtime_error("cannot write " + path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
};

// Positions count from the start of the whole stream, and each piece is clipped to [skip, cut).
// For example, with skip 10, cut 20 and pieces of 16, the first piece gives bytes 10 to 15, the
// second 16 to 19, and later ones nothing.
void Write(const Options& o, std::uint64_t variant, const std::string& path) {
  Output out(path);
  std::uint64_t at = 0;  // of the whole stream
  std::string held;      // for pieces: their size needs the whole
  Stream(o, variant, [&](const std::string& bytes) {
    const std::uint64_t from = std::max<std::uint64_t>(at, o.skip);
    const std::uint64_t to = std::min<std::uint64_t>(at + bytes.size(), o.cut);
    if (from < to) {
      const char* start = bytes.data() + (from - at);
      // Splitting into --pieces needs the total length, so the clipped stream is held in memory
      // until Stream is done.
      if (o.pieces > 1) {
        held.append(start, to - from);
      } else {
        out.Write(start, to - from);
      }
    }
    at += bytes.size();
  });
  for (std::uint64_t i = 0; i < o.pieces && o.pieces > 1; ++i) {
    // An even split by integer division: 10 bytes in 3 pieces give bounds 0, 3, 6 and 10, so
    // pieces of 3, 3 and 4.
    const size_t begin = held.size() * i / o.pieces, end = held.size() * (i + 1) / o.pieces;
    out.Write(held.data() + begin, end - begin);
    out.Flush();
    // There is no pause after the last piece.
    if (i + 1 < o.pieces) std::this_thread::sleep_for(std::chrono::milliseconds(o.pauseMs));
  }
  out.Close();
}

// Whether the file at `path` holds exactly the plain content.
bool Holds(const Options& o, std::uint64_t variant, const std::string& path) {
  // A file that cannot be opened holds nothing.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool same = true;
  std::string read;
  // In verify mode Stream gives the plain content. After the first mismatch, the rest is still
  // made but no longer read.
  Stream(o, variant, [&](const std::string& bytes) {
    if (!same) return;
    read.resize(bytes.size());
    same = std::fread(&read[0], 1, bytes.size(), file) == bytes.size() && read == bytes;
  });
  // The file must also end right where the content does.
  same = same && std::fgetc(file) == EOF && !std::ferror(file);
  std::fclose(file);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = Parse(argc, argv);
    std::vector<std::pair<std::string, std::uint64_t>> files;
    if (o.count > 0) {
      // File i gets variant + i, so words and random content differ from file to file.
      for (std::uint64_t i = 0; i < o.count; ++i) files.push_back({NameOf(o.outs[0], i), o.variant + i});
    } else {
      for (const std::string& out : o.outs) files.push_back({out, o.variant});
    }
    if (o.verify) {
      size_t holding = 0;
      for (const auto& [path, variant] : files) holding += Holds(o, variant, path);
      std::printf("%zu\n", holding);
      return 0;
    }
    for (const auto& [path, variant] : files) Write(o, variant, path);
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "make-patch: %s (--help lists the options)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-patch: %s\n", e.what());
    return 1;
  }
}
