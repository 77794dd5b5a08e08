#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/Sync.h"
#include "file/FileId.h"
#include "file/SharedFlush.h"

// Restored files of one list whose commit waits, so that their flushes are
// paid together: a file's data flush starts on one of the group's few
// threads as soon as it is added, beside the restores after it (or is made
// at once, where it waits for nothing); the commit waits for them, names the
// files in list order, stopping at the first that failed, and then flushes
// each of their folders once. A file counts as done only then. Whatever is
// never committed is dropped with the group, and its temporary file with it.
//
// A group that reaches a limit may be committed behind the caller, on a
// thread of its own, while the caller restores the next: the caller still
// hears of it on its own thread, when it next asks, and a failure there ends
// the list as one met at once would, dropping every file restored since.
//
// Where the system starts no thread (base/Thread.h), the caller flushes
// each file as it is added and commits each group itself, in the same order.
//
// Once a stop is asked for, no group is begun or handed on: a commit that
// is placing its names ends, and every other file is dropped, its flush let
// through if it is under way and not made if it is not.

// A restored file as the group commits it: OutputFile's steps.
class PendingOutput {
 public:
  virtual ~PendingOutput() = default;
  // Runs on one of the group's threads, or on the caller's where it is
  // quick.
  virtual void FlushData() = 0;
  // Whether FlushData waits for nothing, neither the disk nor other
  // threads: then it costs less than handing it to a thread.
  virtual bool QuickFlush() { return false; }
  // Once every file of the group is through FlushData, before it is placed.
  virtual void FinishFlush(SharedFlush& shared) = 0;
  virtual void Place() = 0;
  // Once every file of the group is placed and its folders are flushed:
  // makes its name durable where the folder's flush cannot.
  virtual void FlushName(SharedFlush&) {}
  virtual const std::string& Path() const = 0;
  // Which file it is once placed (FileId.h); Place throws NameTaken where a
  // new output's name is taken.
  virtual FileId Placed() const { return {}; }
};

class OutputFile;  // file/File.h
// An output file as the group commits it: Commit's steps, which are the
// group's alone.
class GroupedFile : public PendingOutput {
 public:
  explicit GroupedFile(std::unique_ptr<OutputFile> file);
  ~GroupedFile() override;
  void FlushData() override;
  bool QuickFlush() override;
  void FinishFlush(SharedFlush& shared) override;
  void Place() override;
  void FlushName(SharedFlush& shared) override;
  const std::string& Path() const override;
  FileId Placed() const override;

 private:
  std::unique_ptr<OutputFile> file_;
};

// The last part of `path`, letters of either case alike: what Holds compares.
std::string FoldedName(const std::string& path);

// A file whose name, at its commit, turned out to be taken by a file this
// list placed before it under another spelling (Save.dat and save.dat where
// names fold): the files before it count, and the list goes on from it,
// restored again, now asked about the file that is there. `cause` is the
// create error it met.
struct Retake {
  std::exception_ptr cause;
};

// When a group is committed without being asked to: at so many files (each
// holds a descriptor or a handle), so many bytes, or so much time since the
// last commit (the restores of its files included, so that one slow file is
// not held back by the next), so that the count keeps moving and a kill loses
// little.
struct GroupLimits {
  size_t files;
  std::uint64_t bytes;
  std::chrono::steady_clock::duration work;
  // The time the work is measured by: a test gives its own.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

class CommitGroup {
 public:
  // `flushFolder` flushes a folder once names are in it; `done` is told how
  // many files of the list are done whenever a commit adds some; `stop`, if
  // given, says whether a stop is asked for: it is asked on the caller's
  // thread before a group is handed on and now and then while the caller
  // waits, so that it can answer what it must meanwhile (the window its
  // messages).
  CommitGroup(GroupLimits limits, std::function<void(const std::string&)> flushFolder,
              std::function<void(size_t)> done, std::function<bool()> stop = {});
  ~CommitGroup();
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  // The next file of the list, `bytes` long; null when nothing is to be
  // placed (a declined overwrite), which still counts as done at the commit.
  void Add(std::unique_ptr<PendingOutput> output, std::uint64_t bytes);
  // Whether `path` may name a file that waits here: the last parts of the
  // names are compared, letters of either case alike, so that no other
  // spelling of a waiting file's path escapes.
  bool Holds(const std::string& path) const;
  // Whether a limit is reached.
  bool Full() const;
  // Whether any file waits to be placed, here or in a group committed behind:
  // each holds a descriptor or a handle until then.
  bool Waiting() const;
  // Commits every file that waits, the group committed behind first, and
  // waits for it: the files are placed on the committing thread, as a group
  // behind is, so that `stop` is asked meanwhile. Throws the first failure in
  // list order, once the files before it are in place and counted; the files
  // after it are dropped. After a failure it throws that failure again and
  // drops whatever was added since; after a stop it throws Stopped, once the
  // commit under way is through, and drops every file that waits.
  void Commit();
  // Starts the commit of the files that wait on a thread of its own, once
  // the one started before is through, and goes on; one that is through is
  // collected first, as CollectBehind does.
  void CommitBehind();
  // Tells `done` what a commit behind has placed since it was last told, and
  // throws its failure, if any, or Stopped after a stop.
  void CollectBehind();
  // A stop from outside: as Commit after a stop, but throws only a failure
  // of the commit under way, which comes first.
  void Stop();
  // After Retake: drops every file that waits, as after a failure, and goes
  // on with the next file added as a new group.
  void Resume();
  // Whether a name taken at a commit by `holder` is one this list placed.
  bool PlacedBefore(const FileId& holder) const;

 private:
  struct Entry {
    std::unique_ptr<PendingOutput> output;
    bool flushed = false;  // no thread flushes it any more
    std::exception_ptr failure;
  };
  using Entries = std::vector<std::unique_ptr<Entry>>;
  // The thread a step runs on: only the caller's asks `stop_` while it waits.
  enum class On { Caller, Committer };

  // A worker thread: flushes the files queued, oldest first, until the group
  // ends.
  void RunFlushes();
  // The committer's thread: places each group handed on, one at a time.
  void RunCommitter();
  // Hands the files that wait on to the committer's thread, once no group
  // is behind, or places them itself where that thread cannot start; false
  // where there was nothing to place.
  bool HandToCommitter();
  // Places a group handed on, and notes what it placed and how it failed.
  void PlaceHandedOn(Entries& entries, On on);
  // Waits for the flushes of `entries`, then places them and flushes their
  // folders; how many were placed, and the failure that stopped it.
  size_t PlaceGroup(Entries& entries, std::exception_ptr& failure, On on);
  // On the caller's thread, without mutex_: asks `stop_`, and stops if told.
  void LookForStop();
  // Adds `placed` to the count and tells it, on the caller's thread.
  void CountDone(size_t placed);

  // Waits on `changed` until `ready`, with mutex_ held by `lock`; on the
  // caller's thread it asks `stop_` meanwhile, without the lock, and stops
  // when told.
  void Wait(std::unique_lock<Mutex>& lock, CondVar& changed, const std::function<bool()>& ready, On on);
  // Waits, on the caller's thread, until no group is committed behind.
  void WaitUntilNoneBehind(std::unique_lock<Mutex>& lock);
  // With mutex_ held: whether no thread flushes any of `entries` any more.
  static bool AllFlushedLocked(const Entries& entries);
  // With mutex_ held: no group is begun from now on, and no flush that has
  // not begun.
  void StopLocked();
  // With mutex_ held, once the entries are taken: the next file begins a
  // new group.
  void BeginGroupLocked();

  const GroupLimits limits_;
  const std::function<void(const std::string&)> flushFolder_;
  const std::function<void(size_t)> done_;
  const std::function<bool()> stop_;
  size_t doneCount_ = 0;  // the caller's: what `done_` was last told

  mutable Mutex mutex_;
  // A flush queued or the group ending; a flush through; a group handed on
  // or through.
  CondVar queued_, flushed_, behindChanged_;

  // mutex_ guards what follows: entries_ (and each entry's `flushed` and
  // `failure` once it is added), bytes_, since_, queue_, names_, behind_,
  // behindNames_, behindReady_, committingBehind_, placedBehind_, failure_,
  // placedIds_, stopping_, workers_, idle_, committer_, refused_, ending_.
  // The destructor joins the threads once ending_ is set.
  Entries entries_;
  std::uint64_t bytes_ = 0;                // of the group begun last
  std::chrono::steady_clock::time_point since_;  // when it was begun
  std::vector<Entry*> queue_;  // flushes not begun, oldest first
  // The waiting files' last name parts, folded: a group of hundreds is asked
  // about every file of the list.
  std::unordered_set<std::string> names_;
  // The group committed behind: its files until they are placed, and their
  // names, for Holds; what it placed that the caller has not been told.
  Entries behind_;
  std::unordered_set<std::string> behindNames_;
  bool behindReady_ = false;       // handed on, not yet taken
  bool committingBehind_ = false;  // handed on, not yet through
  size_t placedBehind_ = 0;
  std::exception_ptr failure_;     // the first failure: it ends the list
  std::vector<FileId> placedIds_;  // every file this list placed, in order
  bool stopping_ = false;          // a stop was seen: it ends the list too
  std::vector<std::thread> workers_;
  size_t idle_ = 0;  // workers waiting for a flush
  std::thread committer_;
  bool refused_ = false;  // the system started no more threads
  bool ending_ = false;
};
