#include "decode/DecodeFiles.h"

#include "base/Error.h"

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress) {
  const std::string total = "/" + std::to_string(files.size());
  counter.SetText("0" + total);
  for (size_t i = 0; i < files.size(); ++i) {
    if (stop.Requested()) throw Stopped();
    Decode(files[i], question, stop, progress);
    counter.SetText(std::to_string(i + 1) + total);
  }
}

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question) {
  NeverStop stop;
  NoProgress progress;
  DecodeFiles(files, counter, question, stop, progress);
}
