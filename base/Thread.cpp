#include "base/Thread.h"

#include <atomic>
#include <system_error>

namespace {

std::atomic<size_t> refuseFrom{0};
std::atomic<size_t> starts{0};  // since RefuseThreadStarts

}  // namespace

void RefuseThreadStarts(size_t from) {
  starts = 0;
  refuseFrom = from;
}

std::thread StartThread(std::function<void()> run) {
  const size_t from = refuseFrom;
  if (from != 0 && ++starts >= from) {
    // What std::thread throws where the system refuses (EAGAIN).
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread refused");
  }
  return StartQuietThread(std::move(run));
}
