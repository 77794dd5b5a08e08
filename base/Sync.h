#pragma once

#include <chrono>

// The locks and waits between a restore's threads. Elsewhere they are the
// C++ library's own. On Windows that library builds them on its POSIX thread
// layer, whose waits and wake-ups are semaphores: a system call each, several
// for every piece handed to a writer, and under Wine a round trip to its
// server each. The system's slim locks and condition variables take none
// while nothing has to sleep.

#ifndef _WIN32

#include <condition_variable>
#include <mutex>

using Mutex = std::mutex;
using CondVar = std::condition_variable;

#else

#include <mutex>

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class CondVar;
  void* lock_ = nullptr;  // an SRWLOCK, which is one pointer, zero when free
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void notify_one();
  void notify_all();

  template <class Ready>
  void wait(std::unique_lock<Mutex>& lock, Ready ready) {
    while (!ready()) SleepOn(*lock.mutex(), kForever);
  }
  // Whether `ready` holds, once it does or `timeout` has passed.
  template <class Rep, class Period, class Ready>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> timeout, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ready();
      SleepOn(*lock.mutex(), static_cast<unsigned long>(left.count()));
    }
    return true;
  }

 private:
  static constexpr unsigned long kForever = 0xFFFFFFFF;  // INFINITE
  // Wakes after a notify or `milliseconds`, or for no reason: callers test.
  void SleepOn(Mutex& mutex, unsigned long milliseconds);

  void* variable_ = nullptr;  // a CONDITION_VARIABLE, one pointer as well
};

#endif
