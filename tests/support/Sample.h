#pragma once

#include <cstddef>
#include <string>

// Deterministic bytes: text-like when `text`, otherwise mixed binary; each
// `key` its own. No file system, so that the fixture generator can take it.
std::string Sample(size_t size, bool text, unsigned key = 1);
