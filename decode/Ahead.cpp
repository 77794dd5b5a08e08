#include "decode/Ahead.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "base/Thread.h"
#include "decode/Inflate.h"
#include "file/CommitGroup.h"
#include "file/File.h"
#include "file/Writer.h"

namespace {

// A restore's pieces: its inflate's buffers and state, its output's writer.
constexpr size_t kZlibState = 48 << 10;
constexpr size_t kPerRestore =
    kWriterPieces * kWriterPiece + kInflateInputPiece + kInflateOutputPiece + kZlibState;
// Under 64 MiB for a whole run with the program's own.
constexpr size_t kPiecesBudget = 48 << 20;

// How long the caller waits for a restore before it looks for a stop and lets
// the window answer.
constexpr auto kLookEvery = std::chrono::milliseconds(10);

// The question as a restore ahead meets it: where someone is asked, the file
// is left for its turn.
struct LeftForTurn {};
class AheadQuestion : public OverwriteQuestion {
 public:
  AheadQuestion(bool asksSomeone, bool beforehand) : asksSomeone_(asksSomeone), beforehand_(beforehand) {}
  bool Ask(const std::string&, const std::string&) override {
    asked = true;
    if (asksSomeone_) throw LeftForTurn();
    return beforehand_;
  }
  bool asked = false;

 private:
  bool asksSomeone_;
  bool beforehand_;
};

class DropRequest : public StopRequest {
 public:
  explicit DropRequest(const std::atomic<bool>& dropping) : dropping_(dropping) {}
  bool Requested() override { return dropping_.load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>& dropping_;
};

}  // namespace

const size_t kRestoresAtOnce = kPiecesBudget / kPerRestore;

size_t RestoreThreads() {
  size_t threads = std::thread::hardware_concurrency();
  if (const char* set = std::getenv("PENU_THREADS")) {
    char* end = nullptr;
    const unsigned long asked = std::strtoul(set, &end, 10);
    if (*set >= '0' && *set <= '9' && *end == '\0' && asked > 0) threads = asked;
  }
  // The caller's own restore, where it has one, is beside them.
  return std::clamp<size_t>(threads, 1, kRestoresAtOnce - 1);
}

struct AheadRestores::Job {
  explicit Job(size_t at) : index(at) {}
  const size_t index;
  enum State { Queued, Running, Through, Left } state = Queued;
  AheadOutcome outcome;
  std::uint64_t written = 0;  // counted in aheadBytes_
  // How far its restore has read, for the caller to show.
  std::atomic<std::uint64_t> read{0}, size{0};
};

AheadRestores::AheadRestores(const std::vector<ListedFile>& files, size_t threads, size_t window,
                             const OverwriteQuestion& question)
    : files_(files),
      threads_(threads > 1 ? threads : 0),
      window_(threads > 1 ? window : 0),
      asksSomeone_(question.AsksSomeone()),
      beforehand_(question.Beforehand()) {
  // A thread that started is never lost to a vector that cannot grow.
  workers_.reserve(threads_);
}

AheadRestores::~AheadRestores() {
  Drop([] {});
  {
    std::lock_guard<Mutex> lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::array<std::string, 2> AheadRestores::NamesOf(size_t index) const {
  const std::string& path = files_[index].path;
  return {FoldedName(path), FoldedName(OutputPath(path))};
}

bool AheadRestores::Keyed(const std::array<std::string, 2>& names) const {
  return names_.count(names[0]) > 0 || names_.count(names[1]) > 0;
}

void AheadRestores::Key(const std::array<std::string, 2>& names, int change) {
  for (const std::string& name : names) {
    size_t& count = names_[name];
    count += change;
    if (count == 0) names_.erase(name);
  }
}

void AheadRestores::Fill(size_t next, size_t done) {
  if (window_ == 0) return;
  // Files in place hold nothing back.
  for (; keyedFrom_ < std::min(done, handedOut_); ++keyedFrom_) Key(NamesOf(keyedFrom_), -1);
  if (handedOut_ < done) keyedFrom_ = handedOut_ = done;
  // Those up to the one in turn are the caller's.
  for (; handedOut_ <= next && handedOut_ < files_.size(); ++handedOut_) Key(NamesOf(handedOut_), +1);
  const size_t end = std::min(files_.size(), next + 1 + window_);
  if (handedOut_ >= end) return;
  std::unique_lock<Mutex> lock(mutex_);
  if (refused_ && workers_.empty()) return;
  for (; handedOut_ < end; ++handedOut_) {
    auto job = std::make_unique<Job>(handedOut_);
    const auto names = NamesOf(handedOut_);
    if (Keyed(names)) {
      job->state = Job::Left;
    } else {
      queue_.push_back(job.get());
    }
    Key(names, +1);
    jobs_.push_back(std::move(job));
  }
  while (queue_.size() > idle_ && workers_.size() < threads_ && !refused_) {
    try {
      workers_.push_back(StartThread([this] { Run(); }));
      ++idle_;
    } catch (const std::system_error&) {
      // Those that started restore ahead; without any, the caller takes each
      // file in turn.
      refused_ = true;
    }
  }
  lock.unlock();
  queued_.notify_all();
}

AheadOutcome AheadRestores::Take(size_t index, const std::function<void()>& waiting, Progress& progress) {
  std::unique_lock<Mutex> lock(mutex_);
  if (jobs_.empty() || jobs_.front()->index != index) return {};
  Job& job = *jobs_.front();
  if (job.state == Job::Queued) {
    // Not begun: the caller, who would only wait, restores it itself.
    queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
    job.state = Job::Left;
  }
  turn_ = index;
  turned_.notify_all();
  std::uint64_t shown = 0;
  const auto show = [&] {
    const std::uint64_t read = job.read.load();
    if (read == shown) return;
    shown = read;
    progress.Advance(files_[index].path, read, job.size.load());
  };
  while (job.state == Job::Running) {
    if (through_.wait_for(lock, kLookEvery, [&] { return job.state != Job::Running; })) break;
    lock.unlock();
    show();
    waiting();
    lock.lock();
  }
  std::unique_ptr<Job> taken = std::move(jobs_.front());
  jobs_.pop_front();
  aheadBytes_ -= taken->written;
  lock.unlock();
  turned_.notify_all();
  if (taken->state == Job::Left) return {};
  show();
  return std::move(taken->outcome);
}

bool AheadRestores::Settled(size_t index) const {
  std::lock_guard<Mutex> lock(mutex_);
  for (const auto& job : jobs_) {
    if (job->index == index) return job->state == Job::Through || job->state == Job::Left;
  }
  return false;
}

bool AheadRestores::Holding() const {
  std::lock_guard<Mutex> lock(mutex_);
  return !jobs_.empty();
}

void AheadRestores::Drop(const std::function<void()>& waiting) {
  std::deque<std::unique_ptr<Job>> dropped;
  {
    std::unique_lock<Mutex> lock(mutex_);
    dropping_ = true;
    for (Job* job : queue_) job->state = Job::Left;
    queue_.clear();
    turned_.notify_all();
    while (!through_.wait_for(lock, kLookEvery, [&] { return running_ == 0; })) {
      lock.unlock();
      waiting();
      lock.lock();
    }
    dropped.swap(jobs_);
    aheadBytes_ = 0;
    dropping_ = false;
  }
  keyedFrom_ = handedOut_ = 0;
  names_.clear();
  // Their temporary files go here, before the caller goes on.
  dropped.clear();
}

void AheadRestores::Run() {
  // Each thread resolves its own folders, and inflates in its own pieces.
  OutputBounds bounds;
  InflateBuffers buffers;
  std::unique_lock<Mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    Job& job = *queue_.front();
    queue_.pop_front();
    job.state = Job::Running;
    --idle_;
    ++running_;
    lock.unlock();
    RestoreAhead(job, bounds, buffers);
    lock.lock();
    job.state = job.outcome.kind == AheadOutcome::Here ? Job::Left : Job::Through;
    --running_;
    ++idle_;
    through_.notify_all();
  }
}

void AheadRestores::RestoreAhead(Job& job, OutputBounds& bounds, InflateBuffers& buffers) {
  class Reading : public Progress {
   public:
    explicit Reading(Job& job) : job_(job) {}
    void Advance(const std::string&, std::uint64_t bytesRead, std::uint64_t inputSize) override {
      job_.size.store(inputSize, std::memory_order_relaxed);
      job_.read.store(bytesRead, std::memory_order_relaxed);
    }

   private:
    Job& job_;
  };
  const ListedFile& file = files_[job.index];
  AheadQuestion question(asksSomeone_, beforehand_);
  DropRequest stop(dropping_);
  Reading progress(job);
  AheadOutcome& outcome = job.outcome;
  try {
    // A FIFO or a device may wait for someone: a stop would not reach it here.
    if (!PlainFile(file.path)) return;
    outcome.restored = Restore(file, bounds, question, stop, progress, buffers,
                               [&](std::uint64_t bytes) { Written(job, bytes); });
    // Its pieces go back before it waits for its turn.
    if (outcome.restored.output) outcome.restored.output->Finish();
    outcome.kind = AheadOutcome::Done;
    outcome.asked = question.asked;
  } catch (const BrokenStream&) {
    outcome = {};
    outcome.kind = AheadOutcome::Failed;
    outcome.asked = question.asked;
    outcome.failure = std::current_exception();
  } catch (...) {
    // Met again in turn, where it may not be met at all: a stop, a question,
    // a file that others' outputs kept from its descriptor or its room.
    outcome = {};
  }
}

void AheadRestores::Written(Job& job, std::uint64_t bytes) {
  aheadBytes_ += bytes - job.written;
  job.written = bytes;
  if (aheadBytes_.load() <= kAheadBytes) return;
  std::unique_lock<Mutex> lock(mutex_);
  turned_.wait(lock, [&] { return dropping_ || turn_ == job.index || aheadBytes_.load() <= kAheadBytes; });
}
