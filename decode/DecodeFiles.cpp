#include "decode/DecodeFiles.h"

#include <algorithm>
#include <chrono>

#include "base/Error.h"
#include "decode/Ahead.h"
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

// The answer of a question asked already, for a file taken again.
class Answered : public OverwriteQuestion {
 public:
  explicit Answered(OverwriteQuestion& question) : question_(question) {}
  bool Ask(const std::string& fileName, const std::string& outputPath) override {
    if (!answer_) answer_ = question_.Ask(fileName, outputPath) ? 1 : 2;
    return answer_ == 1;
  }
  bool AsksSomeone() const override { return question_.AsksSomeone(); }
  bool Beforehand() const override { return question_.Beforehand(); }

 private:
  OverwriteQuestion& question_;
  int answer_ = 0;  // 1 yes, 2 no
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

// How many files may be restored ahead of their turn: enough to keep every
// thread busy past a file that takes long, and a share of the descriptors
// left, each holding one.
size_t AheadWindow(size_t threads, size_t handles) { return threads > 1 ? std::min(4 * threads, handles / 4) : 0; }

// kLimits, with no more files than the descriptors left beside the files
// restored ahead can hold twice over.
GroupLimits WithinHandles(size_t threads) {
  const size_t handles = OutputsThatMayWait();
  // A file handed out holds its output's descriptor, and its input's while
  // it is restored.
  const size_t window = AheadWindow(threads, handles);
  const size_t ahead = window + std::min(window, threads);
  GroupLimits limits = kLimits;
  limits.files = std::max<size_t>(1, std::min(limits.files, (handles - std::min(handles, ahead)) / 2));
  return limits;
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, KeepAlive& alive, Progress& progress) {
  const size_t threads = RestoreThreads();
  DecodeFiles(files, counter, question, stop, alive, progress, WithinHandles(threads), threads);
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress) {
  NoKeepAlive alive;
  DecodeFiles(files, counter, question, stop, alive, progress);
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress, const GroupLimits& limits) {
  NoKeepAlive alive;
  DecodeFiles(files, counter, question, stop, alive, progress, limits);
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, KeepAlive& alive, Progress& progress, const GroupLimits& limits) {
  DecodeFiles(files, counter, question, stop, alive, progress, limits, RestoreThreads());
}

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress) {
  DecodeFiles(Named(files), counter, question, stop, progress);
}

void DecodeFiles(const std::vector<std::string>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& stop, Progress& progress, const GroupLimits& limits) {
  DecodeFiles(Named(files), counter, question, stop, progress, limits);
}

void DecodeFiles(const std::vector<ListedFile>& files, Counter& counter, OverwriteQuestion& question,
                 StopRequest& given, KeepAlive& alive, Progress& progress, const GroupLimits& limits,
                 size_t threads) {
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
  // Dropped before the group: what was restored ahead never outlives the list.
  AheadRestores ahead(files, threads, AheadWindow(threads, OutputsThatMayWait()), question);
  const auto waitForTurn = [&stop] {
    if (stop.Requested()) throw Stopped();
  };
  const auto pumpWhileDropped = [&alive] { alive.Pump(); };
  // As a restore without threads restores the file.
  const auto restoreHere = [&](const ListedFile& listed, OverwriteQuestion& question) {
    Restored restored;
    try {
      restored = Restore(listed, bounds, question, stop, progress, buffers);
    } catch (const NoHandles&) {
      // What waits holds descriptors; once it is placed, the file is taken
      // again, as it would have been alone.
      if (!group.Waiting() && !ahead.Holding()) throw;
      ahead.Drop(pumpWhileDropped);
      group.Commit();
      restored = Restore(listed, bounds, question, stop, progress, buffers);
    } catch (const BrokenStream&) {
      throw;
    } catch (const Error&) {
      // The files restored ahead may have taken the room on the disk that it
      // needed: without them it meets what it would have met alone.
      if (!ahead.Holding()) throw;
      ahead.Drop(pumpWhileDropped);
      restored = Restore(listed, bounds, question, stop, progress, buffers);
    }
    return restored;
  };
  const auto restoreOne = [&](size_t index) {
    const ListedFile& listed = files[index];
    const std::string& file = listed.path;
    try {
      if (stop.Requested()) throw Stopped();
      // What was committed behind counts before the next file; a failure
      // there ends the list here.
      group.CollectBehind();
      ahead.Fill(index, done);
      AheadOutcome outcome = ahead.Take(index, waitForTurn, progress);
      // A file that reads or writes what waits sees it in place.
      const bool held = group.Holds(file) || group.Holds(OutputPath(file));
      if (held) group.Commit();
      Answered answered(asker);
      Restored restored;
      if (outcome.kind == AheadOutcome::Here || held) {
        restored = restoreHere(listed, answered);
      } else if (!outcome.asked || answered.Ask(file, OutputPath(file))) {
        if (outcome.kind == AheadOutcome::Failed) std::rethrow_exception(outcome.failure);
        restored = std::move(outcome.restored);
        // Restored ahead as the answer given beforehand said, which the
        // answer in turn overrules.
        if (outcome.asked && !restored.output) restored = restoreHere(listed, answered);
      }
      group.Add(restored.output ? std::make_unique<GroupedFile>(std::move(restored.output)) : nullptr,
                restored.bytes);
      // The flushes of a full group are waited for beside the next files.
      if (group.Full()) group.CommitBehind();
    } catch (const Stopped&) {
      // A stop begins no commit: the one under way ends, and every file that
      // waits is dropped; a failure of that commit comes first.
      ahead.Drop(pumpWhileDropped);
      group.Stop();
      throw;
    } catch (...) {
      // An error is shown only once the files before are done; a failure of
      // theirs comes first. Nothing after it is placed.
      ahead.Drop(pumpWhileDropped);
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
      for (; next < files.size(); ++next) restoreOne(next);
      group.Commit();
      return;
    } catch (const Retake& retake) {
      // The files that waited after it are dropped, and restored again.
      ahead.Drop(pumpWhileDropped);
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
