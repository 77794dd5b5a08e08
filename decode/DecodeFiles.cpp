#include "decode/DecodeFiles.h"

#include <algorithm>
#include <chrono>

#include "base/Error.h"
#include "decode/Inflate.h"
#include "file/CommitGroup.h"
#include "file/File.h"

namespace {

// Enough files for their flushes to be paid together, few enough that they
// and the group committed behind hold descriptors the process may open
// (WithinHandles lowers it further), and little work for a kill to lose.
const GroupLimits kLimits = {256, 64 << 20, std::chrono::milliseconds(250)};

// Nobody is asked while restored files wait: the files before the question
// are done first. An answer given beforehand keeps the group going.
class QuestionAfterCommit : public OverwriteQuestion {
 public:
  QuestionAfterCommit(OverwriteQuestion& question, CommitGroup& group) : question_(question), group_(group) {}
  bool Ask(const std::string& fileName, const std::string& outputPath) override {
    if (question_.AsksSomeone()) group_.Commit();
    return question_.Ask(fileName, outputPath);
  }

 private:
  OverwriteQuestion& question_;
  CommitGroup& group_;
};

// The stop as the list asks it: the program is kept alive first.
class StopWhileAlive : public StopRequest {
 public:
  StopWhileAlive(StopRequest& stop, KeepAlive& alive) : stop_(stop), alive_(alive) {}
  bool Requested() override {
    alive_.Pump();
    return stop_.Requested();
  }

 private:
  StopRequest& stop_;
  KeepAlive& alive_;
};

}  // namespace

std::vector<ListedFile> Named(const std::vector<std::string>& files) {
  std::vector<ListedFile> listed;
  listed.reserve(files.size());
  for (const std::string& file : files) listed.push_back({file, {}});
  return listed;
}

// kLimits, with no more files than the descriptors left can hold twice over.
GroupLimits WithinHandles() {
  GroupLimits limits = kLimits;
  limits.files = std::max<size_t>(1, std::min(limits.files, OutputsThatMayWait() / 2));
  return limits;
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, KeepAlive& alive, Progress& progress) {
  DecodeFiles(files, counter, question, stop, alive, progress, WithinHandles());
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress) {
  NoKeepAlive alive;
  DecodeFiles(files, counter, question, stop, alive, progress, WithinHandles());
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress, const GroupLimits& limits) {
  NoKeepAlive alive;
  DecodeFiles(files, counter, question, stop, alive, progress, limits);
}

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress) {
  DecodeFiles(Named(files), counter, question, stop, progress, WithinHandles());
}

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress, const GroupLimits& limits) {
  DecodeFiles(Named(files), counter, question, stop, progress, limits);
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& given, KeepAlive& alive, Progress& progress, const GroupLimits& limits) {
  StopWhileAlive stop(given, alive);
  counter.Set(0, files.size());
  size_t done = 0;
  // While a commit waits, a stop is looked for as between files, and before
  // a group is handed on.
  CommitGroup group(
      limits, FlushFolder,
      [&](size_t count) {
        done = count;
        counter.Set(done, files.size());
      },
      [&stop] { return stop.Requested(); });
  QuestionAfterCommit asker(question, group);
  OutputBounds bounds;
  InflateBuffers buffers;
  const auto restoreOne = [&](const ListedFile& listed) {
    const std::string& file = listed.path;
    try {
      if (stop.Requested()) throw Stopped();
      // What was committed behind counts before the next file; a failure
      // there ends the list here.
      group.CollectBehind();
      // A file that reads or writes what waits sees it in place.
      if (group.Holds(file) || group.Holds(OutputPath(file))) group.Commit();
      Restored restored;
      try {
        restored = Restore(listed, bounds, asker, stop, progress, buffers);
      } catch (const NoHandles&) {
        // What waits holds descriptors; once it is placed, the file is taken
        // again, as it would have been alone.
        if (!group.Waiting()) throw;
        group.Commit();
        restored = Restore(listed, bounds, asker, stop, progress, buffers);
      }
      group.Add(restored.output ? std::make_unique<GroupedFile>(std::move(restored.output)) : nullptr,
                restored.bytes);
      // The flushes of a full group are waited for beside the next files.
      if (group.Full()) group.CommitBehind();
    } catch (const Stopped&) {
      // A stop begins no commit: the one under way ends, and every file that
      // waits is dropped; a failure of that commit comes first.
      group.Stop();
      throw;
    } catch (...) {
      // An error is shown only once the files before are done; a failure of
      // theirs comes first.
      group.Commit();
      throw;
    }
  };
  // Each file is taken again at most once: a name that keeps meeting itself
  // is the create error it met.
  std::vector<bool> retaken(files.size());
  size_t next = 0;
  for (;;) {
    try {
      for (; next < files.size(); ++next) restoreOne(files[next]);
      group.Commit();
      return;
    } catch (const Retake& retake) {
      // The files that waited after it are dropped, and restored again.
      group.Resume();
      if (stop.Requested()) throw Stopped();
      if (done >= files.size() || retaken[done]) std::rethrow_exception(retake.cause);
      retaken[done] = true;
      next = done;
    } catch (...) {
      // A commit fails at its first file that is not counted, or counts none
      // of its group: either way the file the list is at.
      RethrowAbout(done < files.size() ? files[done].path : std::string());
    }
  }
}

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question) {
  NeverStop stop;
  NoProgress progress;
  DecodeFiles(files, counter, question, stop, progress);
}
