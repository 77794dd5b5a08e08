/*
 * Makes deterministic filler from a linear congruential generator seeded by key. Text mode appends
 * whole words, and binary mode mixes runs of one byte with single noise bytes. The last word or
 * run is trimmed to size.
 */
#include "tests/support/Sample.h"

std::string Sample(size_t size, bool text, unsigned key) {
  static const char* const words[] = {"patch ", "sound ", "data ", "\xe3\x81\xba\xe3\x81\xac ", "file ", "0123 ",
                                      "\n", "restore ", "bmoc ", "window "};
  std::string out;
  out.reserve(size + 16);
  unsigned x = key * 2654435761u + 12345u;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    if (text) {
      out += words[(x >> 16) % 10];
    } else if ((x >> 28) < 6) {
      out.append(1 + (x >> 20) % 40, static_cast<char>(x >> 8));  // runs
    } else {
      out += static_cast<char>(x >> 16);  // noise
    }
  }
  out.resize(size);
  return out;
}
