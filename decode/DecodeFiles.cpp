#include "decode/DecodeFiles.h"

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question) {
  const std::string total = "/" + std::to_string(files.size());
  counter.SetText("0" + total);
  for (size_t i = 0; i < files.size(); ++i) {
    Decode(files[i], question);
    counter.SetText(std::to_string(i + 1) + total);
  }
}
