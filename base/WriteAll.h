#pragma once

#include <cstddef>
#include <cstdint>

// Writes all `size` bytes of `data` to `handle` (a descriptor or a HANDLE),
// going on after a short write or a signal. True if all were written; false
// once the system writes nothing more, and how much got out is unknown.
bool WriteAll(std::intptr_t handle, const void* data, size_t size);
