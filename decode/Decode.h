#pragma once

#include <cstdint>
#include <functional>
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
  // Where nobody is asked: the answer given beforehand, so that a list can
  // restore a file before its turn to be asked. Ask is still called in turn.
  virtual bool Beforehand() const { return true; }
};

// Whether someone asked to stop. Decode looks before it starts and between
// pieces of input, and then throws Stopped, leaving the output path as it was.
class StopRequest {
 public:
  virtual ~StopRequest() = default;
  virtual bool Requested() = 0;
};

// Keeps the program that runs a list alive while it works: called where the
// list looks for a stop, just before, so that a window can answer its
// messages there and be closed. It may be called often: it decides itself
// how much to do each time.
class KeepAlive {
 public:
  virtual ~KeepAlive() = default;
  virtual void Pump() = 0;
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
// For callers with nothing to keep alive.
class NoKeepAlive : public KeepAlive {
 public:
  void Pump() override {}
};

// `fileName` with every "_bmoc" removed, in one pass from the left; text that
// a removal joins is not searched again, and a match never starts on the
// second byte of a double-byte character.
std::string OutputPath(std::string_view fileName);

// A file of a list, and the folder that stood for it where one did (penu-cli's
// -r, a folder dropped on the window or given to penu.exe); empty for a file
// given by its own name.
struct ListedFile {
  std::string path;
  std::string folder;
};

// Whether the marker's removal makes the output of `fileName` leave the folder
// its patch is in: a folder name of the path becomes one that leads elsewhere
// (NamesNoEntry: "..", ".", nothing). A name that was so before stays as the
// user gave it.
bool OutputLeaves(std::string_view fileName);

// Where the outputs of a list may go. Every output stays in the folders its
// patch's path names (OutputLeaves); one found under a folder that stood for
// it also stays beneath where that folder is restored to (its own output
// path), every link followed, so that a link in a patch set cannot lead a
// restore out of it. Each refusal is the create error of the output. It keeps
// the last folders it resolved: a list holds thousands of files in few.
class OutputBounds {
 public:
  void Check(const ListedFile& file, const std::string& outputPath);

 private:
  struct Resolved {
    std::string folder;
    std::string resolved;  // empty where it cannot be resolved
  };
  const std::string& Resolve(Resolved& last, const std::string& folder);
  Resolved top_, output_;
};

// Restores one patch file: inflates `fileName` into its output path, asking
// first if a file is already there. Returns without writing if the answer is
// no. Throws Error on any failure and Stopped when `stop` is requested, and
// then the output path holds exactly what it held before. An error is about
// the file its message names, else about the patch (RethrowAbout).
void Decode(const std::string& fileName, OverwriteQuestion& question, StopRequest& stop, Progress& progress);
// The same, never stopped and reporting no progress.
void Decode(const std::string& fileName, OverwriteQuestion& question);

class OutputFile;      // file/File.h
class InflateBuffers;  // decode/Inflate.h
// A restore done but for its commit.
struct Restored {
  std::unique_ptr<OutputFile> output;  // complete, not yet in place; null if the answer was no
  std::uint64_t bytes = 0;             // written to it
};
// Told, after each piece written, how many bytes a restore has written: on
// the restoring thread, which it may hold up.
using WrittenFn = std::function<void(std::uint64_t bytes)>;

// Decode up to the commit, which is left to the caller: until then the output
// path holds what it held, and dropping the output leaves it so.
// `bounds` is asked before the question. The inflate works in `buffers`,
// those of the list.
Restored Restore(const ListedFile& file, OutputBounds& bounds, OverwriteQuestion& question, StopRequest& stop,
                 Progress& progress, InflateBuffers& buffers, const WrittenFn& written = {});
// The same with buffers of its own.
Restored Restore(const ListedFile& file, OutputBounds& bounds, OverwriteQuestion& question, StopRequest& stop,
                 Progress& progress);

// Within a catch block: rethrows what was caught as a failure of the restore
// of `patch`. An Error whose message names no file is then about the patch,
// whatever file its thrower knew (the user knows the restore by its patch);
// running out of memory becomes the Error that says so, about the patch.
// Anything else passes as it was.
[[noreturn]] void RethrowAbout(const std::string& patch);

// Inflates `fileName` as Decode does and writes nothing: returns if the whole
// stream inflates and the output could be created, and throws what Decode
// would have thrown (Error with the open error, the create error that
// CheckCreatable or `bounds` finds, or zlib's text; Stopped when `stop` is
// requested). An output that exists is no error: the restore would ask.
// The inflate works in `buffers`, those of the list.
void Check(const ListedFile& file, OutputBounds& bounds, StopRequest& stop, Progress& progress,
           InflateBuffers& buffers);
// The same with buffers of its own.
void Check(const ListedFile& file, OutputBounds& bounds, StopRequest& stop, Progress& progress);
// The same for a file given by its own name.
void Check(const std::string& fileName, StopRequest& stop, Progress& progress);
