#include "file/Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Thread.h"
#include "tests/support/TestFiles.h"

namespace {

struct WriteBack {
  std::uint64_t offset, size;
  bool operator==(const WriteBack& o) const { return offset == o.offset && size == o.size; }
};

// Keeps what reaches it, and on which thread. Write-backs come on a thread
// of their own, beside the writes: what they share is guarded. The rest is
// read once the writer has finished or is gone, its threads joined.
class FakeTarget : public WriteTarget {
 public:
  bool Write(const unsigned char* data, size_t size) override {
    threads.push_back(std::this_thread::get_id());
    if (failed) ++writesAfterFailure;
    std::unique_lock<std::mutex> lock(mutex_);
    if (bytes.size() + size > failAt) failed = true;
    if (failed) return false;
    // In step with the write-backs, so that none merges with the next.
    const std::uint64_t mark = bytes.size() / kWriteBackEvery * kWriteBackEvery;
    if (inStep && !changed_.wait_for(lock, std::chrono::seconds(10), [&] { return refused_ || covered_ >= mark; })) {
      timedOut = true;
    }
    // Or only until the write-back has begun.
    if (aside > 0 && mark > 0 &&
        !changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !writeBacks.empty(); })) {
      timedOut = true;
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    changed_.notify_all();
    return true;
  }
  Outcome StartWriteBack(std::uint64_t offset, std::uint64_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    writeBacks.push_back({offset, size});
    changed_.notify_all();
    if (offset + size > bytes.size()) beyondWritten = true;
    // Held until the writer has gone on by `aside` bytes.
    const std::uint64_t until = offset + size + aside;
    if (aside > 0 && !changed_.wait_for(lock, std::chrono::seconds(10), [&] { return bytes.size() >= until; })) {
      timedOut = true;
    }
    covered_ = offset + size;
    refused_ = answer != Started;
    changed_.notify_all();
    return answer;
  }

  size_t failAt = SIZE_MAX;  // the write that would take this byte fails
  Outcome answer = Started;
  bool inStep = false;
  size_t aside = 0;
  std::string bytes;
  size_t writesAfterFailure = 0;
  bool failed = false;
  bool timedOut = false;
  bool beyondWritten = false;
  std::vector<std::thread::id> threads;
  std::vector<WriteBack> writeBacks;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t covered_ = 0;
  bool refused_ = false;
};

// Feeds `data` to `writer` in steps of `step`; false as soon as a step is refused.
bool Feed(Writer& writer, const std::string& data, size_t step) {
  for (size_t at = 0; at < data.size(); at += step) {
    if (!writer.Write(data.data() + at, std::min(step, data.size() - at))) return false;
  }
  return true;
}

constexpr size_t kPiece = kWriterPiece;

TEST(Writer, BytesArriveWholeAndInOrder) {
  const struct {
    const char* name;
    size_t size;
    size_t step;
    bool beside;  // written on a thread of its own
  } cases[] = {
      {"nothing", 0, 1, false},
      {"less than a piece, in small steps", kPiece - 1, 4096, false},
      {"exactly a piece", kPiece, kPiece, false},
      {"a piece and a byte", kPiece + 1, 1000, false},
      {"two pieces", 2 * kPiece, 65536, true},
      {"many pieces in steps that straddle them", 6 * kPiece + 12345, 122880, true},
      {"many pieces in one step, written at once", 9 * kPiece + 7, 9 * kPiece + 7, false},
  };
  const std::string all = Sample(9 * kPiece + 12345, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = all.substr(0, c.size);
    FakeTarget target;
    Writer writer(target);
    EXPECT_TRUE(Feed(writer, data, c.step));
    EXPECT_TRUE(writer.Finish());
    EXPECT_TRUE(target.bytes == data);
    const bool beside = std::any_of(target.threads.begin(), target.threads.end(),
                                    [](std::thread::id id) { return id != std::this_thread::get_id(); });
    EXPECT_EQ(beside, c.beside);
  }
}

// Bytes made in the writer's room, as Inflate makes them, arrive as bytes
// handed over do; room is lent only once the first piece's worth has gone
// straight out.
TEST(Writer, BytesMadeInItsRoomArriveWholeAndInOrder) {
  const std::string data = Sample(5 * kPiece + 4321, false);
  for (size_t step : {size_t{122880}, size_t{1000}, 3 * kPiece}) {
    SCOPED_TRACE(step);
    FakeTarget target;
    Writer writer(target);
    size_t lentFrom = data.size();  // where the first room was lent
    for (size_t at = 0; at < data.size();) {
      size_t room = 0;
      unsigned char* const where = writer.Room(room);
      size_t n = std::min(step, data.size() - at);
      if (where) {
        lentFrom = std::min(lentFrom, at);
        n = std::min(n, room);
        std::copy_n(data.data() + at, n, where);
        ASSERT_TRUE(writer.Write(where, n));
      } else {
        EXPECT_EQ(room, 0u);
        ASSERT_TRUE(writer.Write(data.data() + at, n));
      }
      at += n;
    }
    EXPECT_TRUE(writer.Finish());
    EXPECT_TRUE(target.bytes == data);
    EXPECT_GE(lentFrom, kPiece);
    EXPECT_LT(lentFrom, kPiece + step);
  }
}

TEST(Writer, WriteBackFollowsWhatIsWrittenUntilTheSystemCannot) {
  const std::uint64_t kEvery = kWriteBackEvery;
  const struct {
    const char* name;
    WriteTarget::Outcome answer;
    std::vector<WriteBack> expected;
    bool written;
  } cases[] = {
      {"the system starts it", WriteTarget::Started, {{0, kEvery}, {kEvery, kEvery}}, true},
      {"the system cannot", WriteTarget::Unavailable, {{0, kEvery}}, true},
      {"the disk refuses the data", WriteTarget::Failed, {{0, kEvery}}, false},
  };
  const std::string data = Sample(2 * kWriteBackEvery + kPiece / 2, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTarget target;
    target.answer = c.answer;
    target.inStep = true;
    Writer writer(target);
    Feed(writer, data, 65536);
    EXPECT_EQ(writer.Finish(), c.written);
    // A refused write-back is known to the writer only once the call has
    // returned: pieces may still be written meanwhile, and the output is lost
    // all the same.
    if (c.written) {
      EXPECT_TRUE(target.bytes == data);
    }
    EXPECT_TRUE(target.bytes == data.substr(0, target.bytes.size()));
    EXPECT_EQ(target.writeBacks, c.expected);
    EXPECT_FALSE(target.beyondWritten);
    EXPECT_FALSE(target.timedOut);
  }
}

// A write-back that takes its time (Windows' flushes wait for the disk) holds
// up neither the writes nor the caller.
TEST(Writer, WritesGoOnWhileTheSystemWritesBack) {
  const std::string data = Sample(kWriteBackEvery + 4 * kPiece, false);
  FakeTarget target;
  target.aside = 3 * kPiece;
  Writer writer(target);
  EXPECT_TRUE(Feed(writer, data, 65536));
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(target.bytes == data);
  EXPECT_EQ(target.writeBacks, (std::vector<WriteBack>{{0, kWriteBackEvery}}));
  EXPECT_FALSE(target.timedOut);
}

// Its pieces finished, an output waits for its commit without waiting for
// the disk: the write-back goes on until Finish.
TEST(Writer, FinishingThePiecesLeavesTheWriteBackGoing) {
  class HeldWriteBack : public WriteTarget {
   public:
    bool Write(const unsigned char* data, size_t size) override {
      bytes.append(reinterpret_cast<const char*>(data), size);
      return true;
    }
    Outcome StartWriteBack(std::uint64_t, std::uint64_t) override {
      std::unique_lock<std::mutex> lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; })) timedOut = true;
      ++writeBacks;
      return Started;
    }
    std::string bytes;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool timedOut = false;
    int writeBacks = 0;
  } target;
  const std::string data = Sample(kWriteBackEvery + kPiece / 2, false);
  Writer writer(target);
  EXPECT_TRUE(Feed(writer, data, 65536));
  EXPECT_TRUE(writer.FinishPieces());
  EXPECT_TRUE(target.bytes == data);
  {
    std::lock_guard<std::mutex> lock(target.mutex);
    EXPECT_EQ(target.writeBacks, 0);
    target.released = true;
  }
  target.changed.notify_all();
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(target.writeBacks, 1);
  EXPECT_FALSE(target.timedOut);
  EXPECT_FALSE(writer.Straight());
}

// The failure of one write is answered to the caller, by that Write, a later
// one or Finish, and nothing more is written after it.
TEST(Writer, AFailedWriteIsAnsweredToTheCaller) {
  const struct {
    const char* name;
    size_t size;
    size_t failAt;  // the first byte that cannot be written
  } cases[] = {
      {"a small output", kPiece / 2, kPiece / 4},
      {"a large output, in its first piece", 10 * kPiece, kPiece / 2},
      {"a large output, written beside", 10 * kPiece, 4 * kPiece + 100},
      {"the last piece, written by Finish", 3 * kPiece + kPiece / 2, 3 * kPiece + 100},
  };
  const std::string data = Sample(10 * kPiece, false);
  for (const auto& c : cases) for (const bool piecesFirst : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (piecesFirst ? ", its pieces finished first" : ""));
    FakeTarget target;
    target.failAt = c.failAt;
    Writer writer(target);
    Feed(writer, data.substr(0, c.size), 65536);
    if (piecesFirst) {
      EXPECT_FALSE(writer.FinishPieces());
    }
    EXPECT_FALSE(writer.Finish());
    EXPECT_TRUE(target.failed);
    EXPECT_EQ(target.writesAfterFailure, 0u);
    EXPECT_LE(target.bytes.size(), c.failAt);
    EXPECT_TRUE(target.bytes == data.substr(0, target.bytes.size()));
  }
}

// Gone unfinished (a stop, an error elsewhere), it writes no piece it was not
// given whole, and its thread is joined.
TEST(Writer, AWriterLeftUnfinishedEndsWithoutThePieceBeingFilled) {
  const std::string data = Sample(3 * kPiece + kPiece / 2, false);
  FakeTarget target;
  {
    Writer writer(target);
    EXPECT_TRUE(Feed(writer, data, 65536));
  }
  EXPECT_EQ(target.bytes.size() % kPiece, 0u);
  EXPECT_GE(target.bytes.size(), kPiece);
  EXPECT_LE(target.bytes.size(), 3 * kPiece);
  EXPECT_TRUE(target.bytes == data.substr(0, target.bytes.size()));
}

// Where the system starts no thread, the caller writes every piece, in
// order, and a failure is answered as before; a write-back without its
// thread is left to the commit's flush.
TEST(Writer, WithoutThreadsTheCallerWritesEverything) {
  const struct {
    const char* name;
    size_t refusedFrom;  // base/Thread.h
    size_t failAt;
    bool beside;
  } cases[] = {
      {"no thread", 1, SIZE_MAX, false},
      {"no thread, a failed write", 1, 5 * kPiece + 100, false},
      {"no write-back's thread", 2, SIZE_MAX, true},
  };
  const std::string data = Sample(2 * kWriteBackEvery + 3 * kPiece + 17, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTarget target;
    target.failAt = c.failAt;
    RefuseThreadStarts(c.refusedFrom);
    bool finished = false, straight = false;
    {
      Writer writer(target);
      Feed(writer, data, 122880);
      straight = writer.Straight();
      finished = writer.Finish();
    }
    RefuseThreadStarts(0);
    const bool fails = c.failAt != SIZE_MAX;
    EXPECT_EQ(finished, !fails);
    EXPECT_TRUE(target.bytes == data.substr(0, fails ? target.bytes.size() : data.size()));
    EXPECT_LE(target.bytes.size(), c.failAt);
    EXPECT_EQ(target.writesAfterFailure, 0u);
    EXPECT_EQ(straight, !c.beside);
    const bool beside = std::any_of(target.threads.begin(), target.threads.end(),
                                    [](std::thread::id id) { return id != std::this_thread::get_id(); });
    EXPECT_EQ(beside, c.beside);
    EXPECT_TRUE(target.writeBacks.empty());
  }
}

}  // namespace
