#pragma once

#include <cstddef>

// The one way penu writes on Windows, to a file or to a console: every byte
// of `data` to `handle` (a HANDLE), in as many calls as it takes. False at the
// first call that fails or writes nothing.
bool WriteAll(void* handle, const void* data, size_t size);
