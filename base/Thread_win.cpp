#include "base/Thread.h"

// Windows sends no signal to a thread that could end its waits: nothing to
// keep away from it.
std::thread StartQuietThread(std::function<void()> run) { return std::thread(std::move(run)); }
