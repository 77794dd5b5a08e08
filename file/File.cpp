/*
 * Shared by every platform: throwing the user-facing Error, testing whether one resolved folder
 * lies within another, and OutputFile's writes passed to its Writer, where a failed write becomes
 * the write error naming the output's path.
 */
#include "file/File.h"

#include "base/Error.h"
#include "base/Path.h"
#include "base/Texts.h"
#include "file/Writer.h"

void ThrowAbout(const char* text, const std::string& path, std::string reason) {
  throw Error(text, path, std::move(reason));
}

bool FolderWithin(const std::string& folder, const std::string& top) {
  if (top.empty()) return false;
  // A matching prefix is not enough: with top "/a/b", "/a/bc" fails the boundary test below, while
  // "/a/b" and "/a/b/c" pass.
  if (folder.compare(0, top.size(), top) != 0) return false;
  // Resolved names are UTF-8 on Windows: no double-byte walk, a byte each.
  return folder.size() == top.size() || IsSeparator(top.back()) || IsSeparator(folder[top.size()]);
}

void OutputFile::Write(const void* data, size_t size) {
  if (!writer_->Write(data, size)) ThrowAbout(texts::kWriteError, path_);
}

unsigned char* OutputFile::Room(size_t& size) { return writer_->Room(size); }

void OutputFile::FinishWrites() {
  const bool written = writer_->Finish();
  // The writer is let go even when Finish failed, before the throw.
  writer_.reset();
  if (!written) ThrowAbout(texts::kWriteError, path_);
}

void OutputFile::Finish() {
  if (!writer_->FinishPieces()) ThrowAbout(texts::kWriteError, path_);
}
