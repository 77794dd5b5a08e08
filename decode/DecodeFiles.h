#pragma once

#include <string>
#include <vector>

#include "decode/Decode.h"

// Where the batch shows its progress, "done/total".
class Counter {
 public:
  virtual ~Counter() = default;
  virtual void SetText(const std::string& text) = 0;
};

// Decodes `files` in order, setting the counter to 0/N before the first and
// to i/N after the i-th. A declined overwrite counts as done. The first error
// ends the batch and passes on, leaving the counter at the files completed;
// so does Stopped, and a requested stop is seen before each file.
void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress);
// The same, never stopped and reporting no progress.
void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question);
