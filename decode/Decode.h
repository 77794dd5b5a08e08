#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Asks the user whether an existing file may be replaced. The window's
// question names no file (texts::kOverwriteText); the asker is told which
// restore it is about: the patch `fileName` and the existing `outputPath`,
// the same string where the patch would replace itself. It may throw Stopped
// when the program is ending while it asks.
class OverwriteQuestion {
 public:
  virtual ~OverwriteQuestion() = default;
  // True if the answer lets the file be replaced.
  virtual bool Ask(const std::string& fileName, const std::string& outputPath) = 0;
  // Whether Ask puts the question to someone, who is then shown the files
  // before it done; false where the answer was given beforehand.
  virtual bool AsksSomeone() const { return true; }
};

// Whether someone asked to stop. Decode looks before it starts and between
// pieces of input, and then throws Stopped, leaving the output path as it was.
class StopRequest {
 public:
  virtual ~StopRequest() = default;
  virtual bool Requested() = 0;
};

// How far a restore has read its input: `bytesRead` of `inputSize` bytes of
// `fileName`, reported after each piece. The size is what the input held when
// it was opened.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Advance(const std::string& fileName, std::uint64_t bytesRead, std::uint64_t inputSize) = 0;
};

// For callers that never stop, and that show no progress.
class NeverStop : public StopRequest {
 public:
  bool Requested() override { return false; }
};
class NoProgress : public Progress {
 public:
  void Advance(const std::string&, std::uint64_t, std::uint64_t) override {}
};

// `fileName` with every "_bmoc" removed, in one pass from the left; text that
// a removal joins is not searched again, and a match never starts on the
// second byte of a double-byte character.
std::string OutputPath(std::string_view fileName);

// Restores one patch file: inflates `fileName` into its output path, asking
// first if a file is already there. Returns without writing if the answer is
// no. Throws Error on any failure and Stopped when `stop` is requested, and
// then the output path holds exactly what it held before.
void Decode(const std::string& fileName, OverwriteQuestion& question, StopRequest& stop, Progress& progress);
// The same, never stopped and reporting no progress.
void Decode(const std::string& fileName, OverwriteQuestion& question);

class OutputFile;  // decode/File.h
// A restore done but for its commit.
struct Restored {
  std::unique_ptr<OutputFile> output;  // complete, not yet in place; null if the answer was no
  std::uint64_t bytes = 0;             // written to it
};
// Decode up to the commit, which is left to the caller: until then the output
// path holds what it held, and dropping the output leaves it so.
Restored Restore(const std::string& fileName, OverwriteQuestion& question, StopRequest& stop, Progress& progress);

// Inflates `fileName` as Decode does and writes nothing: returns if the whole
// stream inflates and the output could be created, and throws what Decode
// would have thrown (Error with the open error, the create error that
// CheckCreatable finds, or zlib's text; Stopped when `stop` is requested). An
// output that exists is no error: the restore would ask.
void Check(const std::string& fileName, StopRequest& stop, Progress& progress);
