#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

// The locks and waits between a restore's threads, declared alike on every
// system and made in one source each. Sync_posix.cpp holds the C++ library's
// own. On Windows that library builds them on its POSIX thread layer, whose
// waits and wake-ups are semaphores, a system call each; Sync_win.cpp holds
// the system's slim locks and condition variables instead, which make no call
// while nothing has to sleep. Either is kept in storage of the object's own:
// a lock costs no allocation.

// Room for the platform's lock or condition variable (Sync_*.cpp check it).
constexpr size_t kSyncStorage = 64;

// Taken through std::lock_guard and std::unique_lock.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class CondVar;
  alignas(std::max_align_t) unsigned char lock_[kSyncStorage];
};

class CondVar {
 public:
  CondVar();
  ~CondVar();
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
  static constexpr unsigned long kForever = 0xFFFFFFFF;  // Windows' INFINITE
  // Wakes after a notify or `milliseconds`, or for no reason: callers test.
  void SleepOn(Mutex& mutex, unsigned long milliseconds);

  alignas(std::max_align_t) unsigned char variable_[kSyncStorage];
};
