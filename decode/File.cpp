/*
 * Shared file-output code that throws path-naming errors and passes writes, buffer room and
 * finishing to the writer, turning any failure into a write error.
 */
#include "decode/File.h"

#include "base/Error.h"
#include "base/Texts.h"
#include "decode/Writer.h"

void ThrowAbout(const char* text, const std::string& path) {
  throw Error(Filled(text, {path}));
}

void OutputFile::Write(const void* data, size_t size) {
  if (!writer_->Write(data, size)) ThrowAbout(texts::kWriteError, path_);
}

unsigned char* OutputFile::Room(size_t& size) { return writer_->Room(size); }

void OutputFile::FinishWrites() {
  const bool written = writer_->Finish();
  // The writer is released before the check, so a failed finish still leaves none behind.
  writer_.reset();
  if (!written) ThrowAbout(texts::kWriteError, path_);
}
