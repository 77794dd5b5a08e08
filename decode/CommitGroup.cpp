#include "decode/CommitGroup.h"

#include <algorithm>

#include "base/Path.h"
#include "decode/Writer.h"

namespace {

// Flushes issued together: a journaling filesystem merges them into one
// commit of its journal, and a disk that flushes one at a time queues them.
constexpr size_t kThreads = 32;

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string NameOf(const std::string& path) {
  std::string name = path.substr(DirectoryOf(path).size());
  std::transform(name.begin(), name.end(), name.begin(), Folded);
  return name;
}

}  // namespace

CommitGroup::CommitGroup(GroupLimits limits, std::function<void(const std::string&)> flushFolder,
                         std::function<void(size_t)> done)
    : limits_(limits), flushFolder_(std::move(flushFolder)), done_(std::move(done)) {}

CommitGroup::~CommitGroup() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    queue_.clear();  // flushes not begun are not worth waiting for
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CommitGroup::Add(std::unique_ptr<PendingOutput> output, std::uint64_t bytes) {
  auto entry = std::make_unique<Entry>();
  entry->output = std::move(output);
  const bool placing = entry->output != nullptr;
  bool waiting = placing;  // whether any file of the group waits to be placed
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_) waiting = waiting || e->output;
    if (placing) {
      names_.insert(NameOf(entry->output->Path()));
      queue_.push_back(entry.get());
      if (queue_.size() > idle_ && workers_.size() < kThreads) {
        // Signals stay for the thread that reads the input (decode/Writer.h).
        workers_.push_back(StartQuietThread([this] { Work(); }));
      }
    } else {
      entry->flushed = true;
    }
    entries_.push_back(std::move(entry));
    bytes_ += bytes;
  }
  if (placing) queued_.notify_one();
  // A declined file behind nothing that waits is done at once.
  if (!waiting) Commit();
}

void CommitGroup::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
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
  const std::string name = NameOf(path);
  std::lock_guard<std::mutex> lock(mutex_);
  return names_.count(name) > 0;
}

bool CommitGroup::Full() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.empty()) return false;
  return entries_.size() >= limits_.files || bytes_ >= limits_.bytes ||
         std::chrono::steady_clock::now() - since_ >= limits_.work;
}

void CommitGroup::Commit() {
  std::vector<std::unique_ptr<Entry>> entries;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    flushed_.wait(lock, [this] {
      return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->flushed; });
    });
    entries.swap(entries_);
    names_.clear();
    bytes_ = 0;
    since_ = std::chrono::steady_clock::now();
  }
  if (entries.empty()) return;
  // Each name only after the flush of its data, in list order.
  size_t placed = 0;
  std::exception_ptr failure;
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
      } catch (...) {
        failure = std::current_exception();
        break;
      }
    }
    ++placed;
  }
  std::vector<std::string> folders;
  for (size_t i = 0; i < placed; ++i) {
    if (!entries[i]->output) continue;
    const std::string folder = DirectoryOf(entries[i]->output->Path());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) flushFolder_(folder);
  // The files after a failure go with their temporary files.
  entries.clear();
  if (placed > 0) {
    doneCount_ += placed;
    done_(doneCount_);
  }
  if (failure) std::rethrow_exception(failure);
}
