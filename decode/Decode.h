#pragma once

#include <string>
#include <string_view>

// Asks the user whether an existing file may be replaced. The question names
// no file; see texts::kOverwriteText.
class OverwriteQuestion {
 public:
  virtual ~OverwriteQuestion() = default;
  // True if the answer lets the file be replaced.
  virtual bool Ask() = 0;
};

// `fileName` with every "_bmoc" removed, in one pass from the left; text that
// a removal joins is not searched again, and a match never starts on the
// second byte of a double-byte character.
std::string OutputPath(std::string_view fileName);

// Restores one patch file: inflates `fileName` into its output path, asking
// first if a file is already there. Returns without writing if the answer is
// no. Throws Error on any failure, and then the output path holds exactly
// what it held before.
void Decode(const std::string& fileName, OverwriteQuestion& question);
