/*
 * Shared test file helpers: whole files are written and read through stdio, and Patch writes
 * content as raw deflate to a file in a TempDir.
 */
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked as well, since buffered bytes may only fail when they are flushed there.
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Returns a marker instead of throwing, so comparing against a file that is not there simply
  // fails.
  if (!f) return "<missing>";
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

std::string Patch(const TempDir& dir, const std::string& name, const std::string& content) {
  const std::string path = dir / (name + "_bmoc");
  WriteBytes(path, Deflate(content));
  return path;
}

std::vector<std::string> TempDir::List() const { return ListDirectory(path_); }
