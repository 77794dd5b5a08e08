#include "file/CommitGroup.h"

#include <algorithm>
#include <system_error>

#include "base/Error.h"
#include "base/Path.h"
#include "base/Thread.h"
#include "file/File.h"

namespace {

// Flushes issued together: a journaling filesystem merges them into one
// commit of its journal, and a disk that flushes one at a time queues them.
constexpr size_t kThreads = 32;

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FoldedName(const std::string& path) {
  std::string name = path.substr(DirectoryOf(path).size());
  std::transform(name.begin(), name.end(), name.begin(), Folded);
  return name;
}

GroupedFile::GroupedFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
GroupedFile::~GroupedFile() = default;
void GroupedFile::FlushData() { file_->FlushData(); }
bool GroupedFile::QuickFlush() { return file_->QuickFlush(); }
void GroupedFile::FinishFlush(SharedFlush& shared) { file_->FinishFlush(shared); }
void GroupedFile::Place() { file_->Place(); }
void GroupedFile::FlushName(SharedFlush& shared) { file_->FlushName(shared); }
const std::string& GroupedFile::Path() const { return file_->Path(); }
FileId GroupedFile::Placed() const { return file_->Placed(); }

bool CommitGroup::AllFlushedLocked(const Entries& entries) {
  return std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e->flushed; });
}

CommitGroup::CommitGroup(GroupLimits limits, std::function<void(const std::string&)> flushFolder,
                         std::function<void(size_t)> done, std::function<bool()> stop)
    : limits_(std::move(limits)),
      flushFolder_(std::move(flushFolder)),
      done_(std::move(done)),
      stop_(std::move(stop)),
      since_(limits_.clock()) {
  // A thread that started is never lost to a vector that cannot grow.
  workers_.reserve(kThreads);
}

CommitGroup::~CommitGroup() {
  {
    std::unique_lock<Mutex> lock(mutex_);
    // A group committed behind is let through: it may be named in part.
    behindChanged_.wait(lock, [this] { return !committingBehind_; });
    ending_ = true;
    queue_.clear();  // flushes not begun are not worth waiting for
  }
  queued_.notify_all();
  behindChanged_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  if (committer_.joinable()) committer_.join();
}

void CommitGroup::Add(std::unique_ptr<PendingOutput> output, std::uint64_t bytes) {
  auto entry = std::make_unique<Entry>();
  entry->output = std::move(output);
  const bool placing = entry->output != nullptr;
  // Made here where a thread would cost more than the flush, or where no
  // thread is there to make it.
  bool here = placing && entry->output->QuickFlush();
  if (placing && !here) {
    std::lock_guard<Mutex> lock(mutex_);
    if (queue_.size() >= idle_ && workers_.size() < kThreads && !refused_) {
      try {
        workers_.push_back(StartThread([this] { RunFlushes(); }));
      } catch (const std::system_error&) {
        refused_ = true;
      }
    }
    here = workers_.empty();
  }
  if (here) {
    try {
      entry->output->FlushData();
    } catch (...) {
      entry->failure = std::current_exception();
    }
    entry->flushed = true;
  }
  bool waiting = placing;  // whether any file of the group waits to be placed
  {
    std::lock_guard<Mutex> lock(mutex_);
    waiting = waiting || committingBehind_;
    for (const auto& e : entries_) waiting = waiting || e->output;
    if (placing) {
      names_.insert(FoldedName(entry->output->Path()));
      if (!here) queue_.push_back(entry.get());
    } else {
      entry->flushed = true;
    }
    entries_.push_back(std::move(entry));
    bytes_ += bytes;
  }
  if (placing && !here) queued_.notify_one();
  // A declined file behind nothing that waits is done at once.
  if (!waiting) Commit();
}

void CommitGroup::RunFlushes() {
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    --idle_;
    if (ending_) return;
    Entry* entry = queue_.front();
    queue_.erase(queue_.begin());
    lock.unlock();
    std::exception_ptr failure;
    try {
      entry->output->FlushData();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    entry->failure = failure;
    entry->flushed = true;
    flushed_.notify_all();
  }
}

bool CommitGroup::Holds(const std::string& path) const {
  const std::string name = FoldedName(path);
  std::lock_guard<Mutex> lock(mutex_);
  return names_.count(name) > 0 || behindNames_.count(name) > 0;
}

bool CommitGroup::Full() const {
  std::lock_guard<Mutex> lock(mutex_);
  if (entries_.empty()) return false;
  return entries_.size() >= limits_.files || bytes_ >= limits_.bytes || limits_.clock() - since_ >= limits_.work;
}

bool CommitGroup::Waiting() const {
  std::lock_guard<Mutex> lock(mutex_);
  return committingBehind_ || std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->output != nullptr; });
}

void CommitGroup::Commit() {
  {
    std::unique_lock<Mutex> lock(mutex_);
    WaitUntilNoneBehind(lock);
  }
  LookForStop();
  Entries dropped;
  size_t placedBehind = 0;
  std::exception_ptr failure;
  bool stopped = false;
  {
    std::unique_lock<Mutex> lock(mutex_);
    if (failure_ || stopping_) {
      // To be dropped: flushes not begun are not made (the group behind has
      // none left), and those under way are waited for.
      for (Entry* entry : queue_) entry->flushed = true;
      queue_.clear();
      Wait(lock, flushed_, [this] { return AllFlushedLocked(entries_); }, On::Caller);
      dropped.swap(entries_);
      BeginGroupLocked();
    }
    std::swap(placedBehind, placedBehind_);
    failure = failure_;
    stopped = stopping_;
  }
  CountDone(placedBehind);
  if (failure || stopped) {
    // Restored after the failure or the stop: dropped with their temporary
    // files.
    dropped.clear();
    if (failure) std::rethrow_exception(failure);
    throw Stopped();
  }
  // Placed by the committer's thread, as a group behind is, while the caller
  // waits answering what it must: a volume's flush, or another program's
  // hold on an old file, can take seconds.
  if (HandToCommitter()) {
    std::unique_lock<Mutex> lock(mutex_);
    WaitUntilNoneBehind(lock);
  }
  CollectBehind();
}

void CommitGroup::CommitBehind() {
  {
    std::unique_lock<Mutex> lock(mutex_);
    WaitUntilNoneBehind(lock);
  }
  LookForStop();
  // Told before the next group is placed, so that the count never runs
  // behind what is in place by more than a group.
  CollectBehind();
  HandToCommitter();
}

void CommitGroup::Stop() {
  {
    std::lock_guard<Mutex> lock(mutex_);
    StopLocked();
  }
  try {
    Commit();
  } catch (const Stopped&) {
  }
}

void CommitGroup::Resume() {
  try {
    Commit();
  } catch (const Retake&) {
  }
  std::lock_guard<Mutex> lock(mutex_);
  failure_ = nullptr;
}

bool CommitGroup::PlacedBefore(const FileId& holder) const {
  std::lock_guard<Mutex> lock(mutex_);
  return std::find(placedIds_.begin(), placedIds_.end(), holder) != placedIds_.end();
}

void CommitGroup::LookForStop() {
  if (!stop_ || !stop_()) return;
  std::lock_guard<Mutex> lock(mutex_);
  StopLocked();
}

void CommitGroup::StopLocked() {
  if (stopping_) return;
  stopping_ = true;
  // Flushes not begun are not made: no commit will need them.
  for (Entry* entry : queue_) entry->flushed = true;
  queue_.clear();
  flushed_.notify_all();
}

bool CommitGroup::HandToCommitter() {
  Entries here;  // where the committer's thread cannot start
  {
    std::lock_guard<Mutex> lock(mutex_);
    if (entries_.empty() || stopping_) return false;
    // Declined files alone need no thread: they count as they are.
    if (std::none_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->output != nullptr; })) {
      placedBehind_ += entries_.size();
      entries_.clear();
      BeginGroupLocked();
      return false;
    }
    if (!committer_.joinable() && !refused_) {
      try {
        committer_ = StartThread([this] { RunCommitter(); });
      } catch (const std::system_error&) {
        refused_ = true;
      }
    }
    (committer_.joinable() ? behind_ : here).swap(entries_);
    behindNames_.swap(names_);
    BeginGroupLocked();
    committingBehind_ = true;
    behindReady_ = committer_.joinable();
  }
  behindChanged_.notify_all();
  if (!here.empty()) PlaceHandedOn(here, On::Caller);
  return true;
}

void CommitGroup::CollectBehind() {
  size_t placedBehind = 0;
  std::exception_ptr failure;
  {
    std::lock_guard<Mutex> lock(mutex_);
    std::swap(placedBehind, placedBehind_);
    failure = failure_;
  }
  CountDone(placedBehind);
  if (failure) std::rethrow_exception(failure);
  std::lock_guard<Mutex> lock(mutex_);
  if (stopping_) throw Stopped();
}

void CommitGroup::WaitUntilNoneBehind(std::unique_lock<Mutex>& lock) {
  Wait(lock, behindChanged_, [this] { return !committingBehind_; }, On::Caller);
}

void CommitGroup::Wait(std::unique_lock<Mutex>& lock, CondVar& changed, const std::function<bool()>& ready,
                       On on) {
  if (!stop_ || on == On::Committer) {
    changed.wait(lock, ready);
    return;
  }
  // A flush of a slow disk can take seconds: a window that answered nothing
  // meanwhile would be taken for hung, and a stop must not wait for them.
  while (!changed.wait_for(lock, std::chrono::milliseconds(50), ready)) {
    lock.unlock();
    const bool stop = stop_();
    lock.lock();
    if (stop) StopLocked();
  }
}

void CommitGroup::BeginGroupLocked() {
  names_.clear();
  bytes_ = 0;
  since_ = limits_.clock();
}

void CommitGroup::CountDone(size_t placed) {
  if (placed == 0) return;
  doneCount_ += placed;
  done_(doneCount_);
}

void CommitGroup::RunCommitter() {
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    behindChanged_.wait(lock, [this] { return ending_ || behindReady_; });
    if (ending_) return;
    behindReady_ = false;
    Entries entries;
    entries.swap(behind_);
    lock.unlock();
    PlaceHandedOn(entries, On::Committer);
    lock.lock();
  }
}

void CommitGroup::PlaceHandedOn(Entries& entries, On on) {
  std::exception_ptr failure;
  size_t placed = 0;
  try {
    placed = PlaceGroup(entries, failure, on);
  } catch (...) {
    // Nothing may leave the committer's thread: what PlaceGroup throws (a
    // folder's flush) fails the list, and none of the group counts.
    failure = std::current_exception();
  }
  entries.clear();
  std::lock_guard<Mutex> lock(mutex_);
  placedBehind_ += placed;
  if (failure && !failure_) failure_ = failure;
  behindNames_.clear();
  committingBehind_ = false;
  behindChanged_.notify_all();
}

size_t CommitGroup::PlaceGroup(Entries& entries, std::exception_ptr& failure, On on) {
  {
    std::unique_lock<Mutex> lock(mutex_);
    Wait(lock, flushed_, [&] { return AllFlushedLocked(entries); }, on);
    // Not begun: the group is dropped, and nothing of it is placed.
    if (stopping_) return 0;
  }
  // Each name only after the flush of its data, in list order.
  size_t placed = 0;
  SharedFlush shared;
  shared.files = static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e->output != nullptr; }));
  for (const auto& e : entries) {
    if (e->output) {
      if (e->failure) {
        failure = e->failure;
        break;
      }
      try {
        e->output->FinishFlush(shared);
        e->output->Place();
      } catch (const NameTaken& taken) {
        failure = PlacedBefore(taken.Holder()) ? std::make_exception_ptr(Retake{std::current_exception()})
                                               : std::current_exception();
        break;
      } catch (...) {
        failure = std::current_exception();
        break;
      }
      std::lock_guard<Mutex> lock(mutex_);
      placedIds_.push_back(e->output->Placed());
    }
    ++placed;
  }
  std::vector<std::string> folders;
  for (size_t i = 0; i < placed; ++i) {
    if (!entries[i]->output) continue;
    const std::string folder = DirectoryOf(entries[i]->output->Path());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Names that may not be on the disk count for nothing: the list ends there.
  try {
    for (const std::string& folder : folders) flushFolder_(folder);
    for (size_t i = 0; i < placed; ++i) {
      if (entries[i]->output) entries[i]->output->FlushName(shared);
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
    return 0;
  }
  return placed;
}
