#include "base/Sync.h"

#include <windows.h>

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*), "a CONDITION_VARIABLE is one pointer");

namespace {

PSRWLOCK AsLock(void*& lock) { return reinterpret_cast<PSRWLOCK>(&lock); }
PCONDITION_VARIABLE AsVariable(void*& variable) { return reinterpret_cast<PCONDITION_VARIABLE>(&variable); }

}  // namespace

void Mutex::lock() { AcquireSRWLockExclusive(AsLock(lock_)); }

void Mutex::unlock() { ReleaseSRWLockExclusive(AsLock(lock_)); }

void CondVar::notify_one() { WakeConditionVariable(AsVariable(variable_)); }

void CondVar::notify_all() { WakeAllConditionVariable(AsVariable(variable_)); }

void CondVar::SleepOn(Mutex& mutex, unsigned long milliseconds) {
  SleepConditionVariableSRW(AsVariable(variable_), AsLock(mutex.lock_), milliseconds, 0);
}
