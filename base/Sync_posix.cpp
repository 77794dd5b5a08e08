/*
 * Builds the C++ library's mutex and condition variable by placement new inside the byte storage
 * of Mutex and CondVar, and ends them with an explicit destructor call. SleepOn lends the
 * std::mutex under a held Mutex to the library's wait without taking ownership away from the
 * caller's std::unique_lock<Mutex>.
 */
#include "base/Sync.h"

#include <condition_variable>
#include <new>

// If either type outgrows kSyncStorage or its alignment, the build fails here instead of
// overrunning the storage.
static_assert(sizeof(std::mutex) <= kSyncStorage && alignof(std::mutex) <= alignof(std::max_align_t));
static_assert(sizeof(std::condition_variable) <= kSyncStorage &&
              alignof(std::condition_variable) <= alignof(std::max_align_t));

namespace {

// std::launder is needed to reach an object created by placement new in a byte array through a
// cast pointer.
std::mutex& AsMutex(unsigned char* storage) { return *std::launder(reinterpret_cast<std::mutex*>(storage)); }
std::condition_variable& AsVariable(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

Mutex::Mutex() { new (lock_) std::mutex; }

Mutex::~Mutex() { AsMutex(lock_).~mutex(); }

void Mutex::lock() { AsMutex(lock_).lock(); }

void Mutex::unlock() { AsMutex(lock_).unlock(); }

CondVar::CondVar() { new (variable_) std::condition_variable; }

CondVar::~CondVar() { AsVariable(variable_).~condition_variable(); }

void CondVar::notify_one() { AsVariable(variable_).notify_one(); }

void CondVar::notify_all() { AsVariable(variable_).notify_all(); }

void CondVar::SleepOn(Mutex& mutex, unsigned long milliseconds) {
  // The caller holds the lock and keeps it: the library's wait takes it over
  // for the sleep and gives it back.
  std::unique_lock<std::mutex> lock(AsMutex(mutex.lock_), std::adopt_lock);
  // kForever selects the wait without a time limit; any other value is a limit in milliseconds.
  if (milliseconds == kForever) {
    AsVariable(variable_).wait(lock);
  } else {
    AsVariable(variable_).wait_for(lock, std::chrono::milliseconds(milliseconds));
  }
  // release() gives the lock back without unlocking it, so the caller's lock still holds it;
  // without it this lock's destructor would unlock.
  lock.release();
}
