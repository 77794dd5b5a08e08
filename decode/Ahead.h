#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/Sync.h"
#include "decode/Decode.h"

// How many threads a list is restored on: PENU_THREADS where it is a number
// from 1 on, else one a core, and never more than the budget of the pieces
// in flight holds (kRestoresAtOnce). With 1 every file is restored on the
// caller's thread, one after another.
size_t RestoreThreads();

// The most restores under way at once, the caller's own among them: each
// inflates and writes in pieces of its own (InflateBuffers, the output's
// Writer), and all of them share one budget however many cores there are.
extern const size_t kRestoresAtOnce;

// The most that outputs restored ahead and not yet taken may hold on the disk
// before their restores wait: beside the outputs that wait for their commit,
// what a list needs more than a restore without threads does.
constexpr std::uint64_t kAheadBytes = std::uint64_t{512} << 20;

// What a restore before its turn left for the turn.
struct AheadOutcome {
  enum Kind {
    Here,    // nothing: the caller restores the file itself
    Done,    // `restored`, all but its commit
    Failed,  // `failure`, a broken stream (BrokenStream), about the patch
  } kind = Here;
  // Its output was there: the question is yet to be asked, in turn. Where
  // the answer given beforehand was no, nothing was restored.
  bool asked = false;
  Restored restored;
  std::exception_ptr failure;
};

// Restores the files after the one in turn on threads of their own, each
// into a temporary file of its own, so that in turn there is only the commit
// left. Only a plain file (PlainFile) is restored ahead, and only where no
// file before it that is not yet in place reads or writes a file of its
// names (their last parts compared, letters of either case alike, as
// CommitGroup::Holds compares them); one whose output is there only where
// nobody is asked. Anything such a restore meets but a broken stream leaves
// the file to the caller, who then meets in turn what a restore without
// threads meets.
//
// At most `window` files ahead are handed out: each holds a descriptor (two
// while it is restored). The outputs not yet taken hold little more than
// kAheadBytes: a restore that is not the next to be taken waits past that.
class AheadRestores {
 public:
  // No thread and nothing ahead where `threads` is 1 or `window` 0.
  AheadRestores(const std::vector<ListedFile>& files, size_t threads, size_t window,
                const OverwriteQuestion& question);
  // Drops what was not taken, and waits for its threads.
  ~AheadRestores();
  AheadRestores(const AheadRestores&) = delete;
  AheadRestores& operator=(const AheadRestores&) = delete;

  // Hands out the files after `next`, the one in turn, up to the window; the
  // first `done` files of the list are in place.
  void Fill(size_t next, size_t done);
  // What was left for `index`, the file in turn, once its restore is through.
  // Meanwhile `waiting` is called now and then (it may throw), and `progress`
  // is told how far the restore has read.
  AheadOutcome Take(size_t index, const std::function<void()>& waiting, Progress& progress);
  // Whether what Take leaves for `index` is settled: its restore ahead is
  // through, or the file is left to the caller. False for a file not handed
  // out, or not yet begun, which Take would leave to the caller.
  bool Settled(size_t index) const;
  // Whether any file handed out is not yet taken: its output holds a
  // descriptor and room on the disk.
  bool Holding() const;
  // Ends every restore under way, waiting for them (calling `waiting` now
  // and then), and drops every outcome not taken. Fill hands out files
  // again from the one it is told.
  void Drop(const std::function<void()>& waiting);

 private:
  struct Job;
  void Run();
  void RestoreAhead(Job& job, OutputBounds& bounds, InflateBuffers& buffers);
  // On a restore's thread: holds it while the outputs not taken are too
  // large, unless it is the one in turn.
  void Written(Job& job, std::uint64_t bytes);
  // The last parts of a file's names, folded: its input's and its output's.
  std::array<std::string, 2> NamesOf(size_t index) const;
  bool Keyed(const std::array<std::string, 2>& names) const;
  void Key(const std::array<std::string, 2>& names, int change);

  const std::vector<ListedFile>& files_;
  const size_t threads_;
  const size_t window_;
  const bool asksSomeone_;
  const bool beforehand_;

  // The caller's: the files from `keyedFrom_` (the first not in place) to
  // `handedOut_` and their names' last parts, folded, as many times as they
  // are named.
  size_t keyedFrom_ = 0;
  size_t handedOut_ = 0;
  std::unordered_map<std::string, size_t> names_;

  mutable Mutex mutex_;
  // A restore handed out or its list ending; a restore through; the file in
  // turn, or the outputs not taken, changed.
  CondVar queued_, through_, turned_;
  // mutex_ guards what follows: jobs_ (and each job's state, and its outcome
  // and `written` once it is through), queue_, turn_, running_, idle_,
  // ending_, workers_, refused_.
  std::deque<std::unique_ptr<Job>> jobs_;  // handed out and not taken, in list order
  std::deque<Job*> queue_;                 // not begun, oldest first
  size_t turn_ = 0;
  size_t running_ = 0;
  size_t idle_ = 0;
  bool ending_ = false;
  std::vector<std::thread> workers_;
  bool refused_ = false;  // the system started no more threads
  // Set under mutex_, read without it between pieces: what is under way
  // ends, and what is not begun is not begun.
  std::atomic<bool> dropping_{false};
  // Written so far by the restores not taken: added to without the lock.
  std::atomic<std::uint64_t> aheadBytes_{0};
};
