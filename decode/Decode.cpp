#include "decode/Decode.h"

#include "base/Ansi.h"
#include "decode/File.h"
#include "decode/Inflate.h"

namespace {

constexpr std::string_view kMarker = "_bmoc";

}  // namespace

std::string OutputPath(std::string_view fileName) {
  std::string result;
  result.reserve(fileName.size());
  size_t i = 0;
  while (i < fileName.size()) {
    if (fileName.compare(i, kMarker.size(), kMarker) == 0) {
      i += kMarker.size();
      continue;
    }
    const bool doubleByte = IsLeadByte(static_cast<unsigned char>(fileName[i])) && i + 1 < fileName.size();
    const size_t length = doubleByte ? 2 : 1;
    result.append(fileName, i, length);
    i += length;
  }
  return result;
}

void Decode(const std::string& fileName, OverwriteQuestion& question) {
  const std::string outputPath = OutputPath(fileName);
  InputFile input(fileName);
  if (Probe(outputPath) == Entry::File && !question.Ask()) return;

  OutputFile output(outputPath);
  Inflate([&](unsigned char* buffer, size_t size) { return input.Read(buffer, size); },
          [&](const unsigned char* data, size_t size) { output.Write(data, size); });
  // The input may be the output itself: let go of it before it is replaced.
  input.Close();
  output.Commit();
}
