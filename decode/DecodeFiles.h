#pragma once

#include <string>
#include <vector>

#include "decode/Decode.h"

// A list of files given by their own names.
std::vector<ListedFile> Named(const std::vector<std::string>& files);

// Where the batch shows how many of its files are done: `done` of `total`,
// 0 first, and never less than before; a group's commit can move it by
// several at once. The shower makes its text (CounterText).
class Counter {
 public:
  virtual ~Counter() = default;
  virtual void Set(size_t done, size_t total) = 0;
};

struct GroupLimits;  // file/CommitGroup.h

// Decodes `files` in order, setting the counter to 0/N before the first and
// to i/N once the i-th is done. A declined overwrite counts as done. The first
// error ends the batch and passes on, leaving the counter at the files
// completed; it is about the file that its message names, else about the
// patch of the file the counter is at (RethrowAbout). So does Stopped, and a
// requested stop is seen before each file.
// Restored files are committed in groups, so that their flushes are paid
// together: a group is committed before a question, before an error passes
// on, at the end, at its limits, and before a file that reads or writes one
// of its outputs. The counter may then move several files at once. A stop
// begins no commit: the one under way ends and counts, and the files that
// wait are dropped, as the file being restored is. Every output stays within
// its bounds (OutputBounds). `alive` is pumped each time `stop` is asked,
// while a restore reads and while a commit is waited for.
void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, KeepAlive& alive, Progress& progress);
// The same with the group's limits given.
void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, KeepAlive& alive, Progress& progress, const GroupLimits& limits);
// The same with the group's limits and the threads (RestoreThreads) given.
void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, KeepAlive& alive, Progress& progress, const GroupLimits& limits,
                 size_t threads);
// The same with nothing to keep alive.
void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress);
void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress, const GroupLimits& limits);
// The same for files given by their own names.
void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress, const GroupLimits& limits);
void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress);
// The same, never stopped and reporting no progress.
void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question);
