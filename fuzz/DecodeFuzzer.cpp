// Runs Decode on the fuzz bytes as a patch file in a directory of its own and
// checks what it leaves on disk against two other readings of the same bytes.
//
// The first byte is not part of the patch: its low bit puts an old output in
// place before Decode runs, to be replaced or kept. The rest is "x_bmoc".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>

#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Decode.h"
#include "decode/Inflate.h"
#include "fuzz/Reference.h"

namespace {

// Outputs beyond this are not decoded: a few bytes may stand for gigabytes,
// and each run has to stay quick. Still several of Inflate's output pieces.
constexpr size_t kLimit = 4 * kInflateOutputPiece;

enum : size_t { kOld = kOwnTraits };

struct Tally {
  unsigned long decoded = 0;
  unsigned long decodedUnfinished = 0;  // decoded, though libdeflate refuses them
  unsigned long refusedData = 0;
  unsigned long refusedCut = 0;
  unsigned long refusedLibdeflateDecodes = 0;
  unsigned long tooLarge = 0;
} tally;

// Kept from run to run: large buffers freed and taken again make each run
// slow, and so does opening the directory afresh for every listing.
std::string dir;
DIR* listed = nullptr;
libdeflate_decompressor* libdeflate = nullptr;
std::vector<char> libdeflateOut;
std::string zlibOut;
std::vector<char> onDisk;

void AtExit() {
  std::fprintf(stderr,
               "penu_fuzz: %lu decoded (%lu only by the flushed-stream rule), %lu data errors"
               " (%lu of them decoded by libdeflate), %lu cut, %lu over %zu KiB not run\n",
               tally.decoded, tally.decodedUnfinished, tally.refusedData, tally.refusedLibdeflateDecodes,
               tally.refusedCut, tally.tooLarge, kLimit >> 10);
  closedir(listed);
  rmdir(dir.c_str());
}

// Plain system calls: stdio would take and free a buffer for every file.
void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write " + path);
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (close(fd) != 0 || !ok) Fail("cannot write " + path);
}

// The bytes of `path`, in a buffer that the next call overwrites. A regular
// file reads short only at its end, so most files take one read.
std::string_view ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + path);
  size_t have = 0;
  for (;;) {
    const size_t room = onDisk.size() - have;
    const ssize_t n = read(fd, onDisk.data() + have, room);
    if (n < 0) Fail("cannot read " + path);
    have += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) break;
    onDisk.resize(onDisk.size() * 2);
  }
  close(fd);
  return std::string_view(onDisk.data(), have);
}

std::string Listing() {
  std::vector<std::string> names;
  rewinddir(listed);
  while (dirent* e = readdir(listed)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

void ExpectListing(const char* expected) {
  const std::string listing = Listing();
  if (listing != expected) Fail("the directory holds \"" + listing + "\", not \"" + expected + "\"");
}

class AlwaysYes : public OverwriteQuestion {
 public:
  bool Ask(const std::string&, const std::string&) override {
    ++asked;
    return true;
  }
  int asked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/penu-fuzz-XXXXXX";
  if (!mkdtemp(name.data())) Fail("mkdtemp " + name);
  dir = name;
  listed = opendir(dir.c_str());
  if (!listed) Fail("cannot list " + dir);
  libdeflate = libdeflate_alloc_decompressor();
  Check(libdeflate != nullptr, "libdeflate_alloc_decompressor");
  libdeflateOut.resize(kLimit);
  zlibOut.reserve(kLimit + 16384);
  onDisk.resize(kLimit + 1);
  std::atexit(AtExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool withOld = size > 0 && (data[0] & 1) != 0;
  const std::string_view patch =
      size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();
  const uint8_t* patchData = reinterpret_cast<const uint8_t*>(patch.data());

  const Reading zlib = InflateByteByByte(patchData, patch.size(), kLimit, zlibOut);
  if (!NoteReading(zlib, patchData, patch.size(), zlibOut.size())) {
    ++tally.tooLarge;
    return 0;
  }
  Note(kOld + (withOld ? 2 : 0) + (zlib.outcome == Outcome::Decoded ? 1 : 0));
  size_t used = 0;
  size_t produced = 0;
  const bool libdeflateDecodes =
      libdeflate_deflate_decompress_ex(libdeflate, patchData, patch.size(), libdeflateOut.data(),
                                       libdeflateOut.size(), &used, &produced) == LIBDEFLATE_SUCCESS;
  std::string_view expected;
  if (zlib.outcome == Outcome::Decoded) {
    if (libdeflateDecodes) {
      expected = std::string_view(libdeflateOut.data(), produced);
      Check(expected == zlibOut, "zlib and libdeflate decode the stream differently");
    } else {
      // libdeflate wants a final block, so refuses what was flushed but never finished.
      expected = zlibOut;
      ++tally.decodedUnfinished;
    }
    ++tally.decoded;
  } else {
    // libdeflate lets through a few codes that zlib refuses (distance codes 30
    // and 31 for one); penu reads as zlib does.
    if (libdeflateDecodes) ++tally.refusedLibdeflateDecodes;
    ++(zlib.error == texts::kUnexpectedEnd ? tally.refusedCut : tally.refusedData);
  }

  const std::string input = dir + "/x_bmoc";
  const std::string output = dir + "/x";
  WriteFile(input, patch);
  const std::string old = withOld ? "old output " + std::to_string(data[0]) : "";
  if (withOld) WriteFile(output, old);

  AlwaysYes yes;
  bool failed = false;
  std::string error;
  try {
    Decode(input, yes);
  } catch (const Error& e) {
    failed = true;
    error = e.what();
  }

  if (yes.asked != (withOld ? 1 : 0)) Fail("the question was asked " + std::to_string(yes.asked) + " times");
  Check(ReadFile(input) == patch, "the patch file changed");
  if (zlib.outcome == Outcome::Decoded) {
    if (failed) Fail("Decode refused a stream the references decode: " + error);
    Check(ReadFile(output) == expected, "the output is not what the references decode");
    ExpectListing("x x_bmoc");
  } else {
    if (!failed) Fail("Decode accepted a stream zlib refuses with \"" + zlib.error + "\"");
    if (error != zlib.error) Fail("Decode said \"" + error + "\" where zlib says \"" + zlib.error + "\"");
    if (withOld) {
      Check(ReadFile(output) == old, "the old output changed");
      ExpectListing("x x_bmoc");
    } else {
      ExpectListing("x_bmoc");  // no output appeared
    }
  }

  unlink(output.c_str());
  unlink(input.c_str());
  return 0;
}
