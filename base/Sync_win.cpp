/*
 * Uses Windows slim reader/writer locks and condition variables in the same storage, taken only in
 * exclusive mode. They need initialising only, so both destructors do nothing.
 */
#include "base/Sync.h"

#include <windows.h>

// The build fails here if either system type outgrows kSyncStorage or its alignment.
static_assert(sizeof(SRWLOCK) <= kSyncStorage && alignof(SRWLOCK) <= alignof(std::max_align_t));
static_assert(sizeof(CONDITION_VARIABLE) <= kSyncStorage &&
              alignof(CONDITION_VARIABLE) <= alignof(std::max_align_t));

namespace {

PSRWLOCK AsLock(unsigned char* storage) { return reinterpret_cast<PSRWLOCK>(storage); }
PCONDITION_VARIABLE AsVariable(unsigned char* storage) { return reinterpret_cast<PCONDITION_VARIABLE>(storage); }

}  // namespace

Mutex::Mutex() { InitializeSRWLock(AsLock(lock_)); }

// A free slim lock holds nothing to release.
Mutex::~Mutex() = default;

void Mutex::lock() { AcquireSRWLockExclusive(AsLock(lock_)); }

void Mutex::unlock() { ReleaseSRWLockExclusive(AsLock(lock_)); }

CondVar::CondVar() { InitializeConditionVariable(AsVariable(variable_)); }

// An initialised condition variable likewise holds nothing to release.
CondVar::~CondVar() = default;

void CondVar::notify_one() { WakeConditionVariable(AsVariable(variable_)); }

void CondVar::notify_all() { WakeAllConditionVariable(AsVariable(variable_)); }

void CondVar::SleepOn(Mutex& mutex, unsigned long milliseconds) {
  // Flag 0 makes the wait reacquire the lock exclusively, as lock() holds it. kForever equals
  // INFINITE, so it passes through unchanged. The result is not checked: after a timeout the
  // callers' loops test `ready` again.
  SleepConditionVariableSRW(AsVariable(variable_), AsLock(mutex.lock_), milliseconds, 0);
}
