#include "base/Thread.h"

#include <csignal>
#include <pthread.h>

std::thread StartQuietThread(std::function<void()> run) {
  // A new thread starts with the mask of the thread that makes it. The
  // signals a fault raises stay open: blocked, they would end us unreported.
  sigset_t quiet, old;
  sigfillset(&quiet);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&quiet, fault);
  pthread_sigmask(SIG_BLOCK, &quiet, &old);
  std::thread thread;
  try {
    thread = std::thread(std::move(run));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}
