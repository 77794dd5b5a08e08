#pragma once

#include <cstddef>
#include <functional>
#include <thread>

// The restore's own threads. A system may start no more of them (a limit on
// a user's processes or threads): StartThread then throws std::system_error,
// and each caller does that work itself, on its own thread and in order, as a
// restore without threads does.

// Starts `run` on a thread of its own that takes no signal meant for the
// process, so that a signal still ends the caller's waits.
std::thread StartThread(std::function<void()> run);

// For tests: the `from`-th start from now on (1 the next) and every start
// after it are refused as the system refuses them; 0 refuses none.
void RefuseThreadStarts(size_t from);

// The system's start of such a thread, one source per platform
// (Thread_posix.cpp, Thread_win.cpp): StartThread without the refusals.
std::thread StartQuietThread(std::function<void()> run);
