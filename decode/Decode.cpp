#include "decode/Decode.h"

#include <new>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Path.h"
#include "base/Texts.h"
#include "decode/Inflate.h"
#include "file/File.h"

namespace {

constexpr std::string_view kMarker = "_bmoc";

}  // namespace

std::string OutputPath(std::string_view fileName) {
  std::string result;
  result.reserve(fileName.size());
  size_t i = 0;
  while (i < fileName.size()) {
    if (fileName.compare(i, kMarker.size(), kMarker) == 0) {
      i += kMarker.size();
      continue;
    }
    const size_t next = NextCharacter(fileName, i);
    result.append(fileName, i, next - i);
    i = next;
  }
  return result;
}

bool OutputLeaves(std::string_view fileName) {
  size_t start = 0;
  for (size_t i = 0;; i = NextCharacter(fileName, i)) {
    const bool end = i >= fileName.size();
    if (!end && !IsSeparator(fileName[i])) continue;
    const std::string_view part = fileName.substr(start, i - start);
    const std::string output = OutputPath(part);
    if (output != part && NamesNoEntry(output)) return true;
    if (end) return false;
    start = i + 1;
  }
}

const std::string& OutputBounds::Resolve(Resolved& last, const std::string& folder) {
  if (last.folder != folder || last.resolved.empty()) last = {folder, ResolvedFolder(folder)};
  return last.resolved;
}

void OutputBounds::Check(const ListedFile& file, const std::string& outputPath) {
  if (OutputLeaves(file.path)) ThrowAbout(texts::kCannotCreate, outputPath, Ansi(texts::kLeavesFolder));
  if (file.folder.empty()) return;
  const std::string& top = Resolve(top_, OutputPath(file.folder));
  const std::string& folder = Resolve(output_, DirectoryOf(outputPath));
  // A folder that is missing is the create error of the output, with its reason.
  if (folder.empty()) return;
  if (top.empty() || !FolderWithin(folder, top)) ThrowAbout(texts::kCannotCreate, outputPath, Ansi(texts::kLeavesFolder));
}

namespace {

void StopIfRequested(StopRequest& stop) {
  if (stop.Requested()) throw Stopped();
}

// A signal that ends a wait for input is a moment to look for a stop.
InputFile OpenInput(const std::string& fileName, StopRequest& stop) {
  return InputFile(fileName, [&stop] { StopIfRequested(stop); });
}

// The one way both a restore and a check read their input: a stop is looked
// for before every piece, and every piece read is reported.
void InflateInput(const std::string& fileName, InputFile& input, StopRequest& stop, Progress& progress,
                  InflateBuffers& buffers, const WriteFn& write, const RoomFn& room = {}) {
  std::uint64_t bytesRead = 0;
  Inflate(
      [&](unsigned char* buffer, size_t size) {
        StopIfRequested(stop);
        const size_t n = input.Read(buffer, size);
        StopIfRequested(stop);
        if (n > 0) {
          bytesRead += n;
          progress.Advance(fileName, bytesRead, input.Size());
        }
        return n;
      },
      write, buffers, room);
}

}  // namespace

void RethrowAbout(const std::string& patch) {
  try {
    throw;
  } catch (Error& e) {
    e.SetPath(patch);
    throw;
  } catch (const std::bad_alloc&) {
    throw Error(texts::kOutOfMemory, patch, {});
  }
}

Restored Restore(const ListedFile& file, OutputBounds& bounds, OverwriteQuestion& question, StopRequest& stop,
                 Progress& progress) {
  InflateBuffers buffers;
  return Restore(file, bounds, question, stop, progress, buffers);
}

Restored Restore(const ListedFile& file, OutputBounds& bounds, OverwriteQuestion& question, StopRequest& stop,
                 Progress& progress, InflateBuffers& buffers, const WrittenFn& written) try {
  const std::string& fileName = file.path;
  StopIfRequested(stop);
  const std::string outputPath = OutputPath(fileName);
  InputFile input = OpenInput(fileName, stop);
  bounds.Check(file, outputPath);
  // What is there now decides, once: the commit replaces only a file that the
  // user has let go.
  const Entry entry = Probe(outputPath);
  // A folder of that name is refused before anything is written; a file is
  // looked at closer by the output.
  if (entry == Entry::Directory) {
    CheckCreatable(outputPath, Replace::Allowed);  // says why
    ThrowAbout(texts::kCannotCreate, outputPath);
  }
  const bool exists = entry == Entry::File;
  if (exists && !question.Ask(fileName, outputPath)) return {};

  Restored restored;
  restored.output = std::make_unique<OutputFile>(outputPath, exists ? Replace::Allowed : Replace::Never);
  OutputFile& output = *restored.output;
  // Stopping here, between pieces, unwinds through the output, which removes
  // its temporary file.
  // A large output is made in the writer's own pieces, not copied there.
  InflateInput(
      fileName, input, stop, progress, buffers,
      [&](const unsigned char* data, size_t size) {
        output.Write(data, size);
        restored.bytes += size;
        if (written) written(restored.bytes);
      },
      [&](size_t& size) { return output.Room(size); });
  // The input may be the output itself: let go of it before it is replaced.
  input.Close();
  return restored;
} catch (...) {
  RethrowAbout(file.path);
}

void Decode(const std::string& fileName, OverwriteQuestion& question, StopRequest& stop, Progress& progress) {
  OutputBounds bounds;
  const Restored restored = Restore({fileName, {}}, bounds, question, stop, progress);
  if (!restored.output) return;
  try {
    restored.output->Commit();
  } catch (...) {
    RethrowAbout(fileName);
  }
}

void Check(const ListedFile& file, OutputBounds& bounds, StopRequest& stop, Progress& progress) {
  InflateBuffers buffers;
  Check(file, bounds, stop, progress, buffers);
}

void Check(const ListedFile& file, OutputBounds& bounds, StopRequest& stop, Progress& progress,
           InflateBuffers& buffers) try {
  const std::string& fileName = file.path;
  StopIfRequested(stop);
  InputFile input = OpenInput(fileName, stop);
  const std::string outputPath = OutputPath(fileName);
  bounds.Check(file, outputPath);
  CheckCreatable(outputPath, Replace::Allowed);
  InflateInput(fileName, input, stop, progress, buffers, [](const unsigned char*, size_t) {});
} catch (...) {
  RethrowAbout(file.path);
}

void Check(const std::string& fileName, StopRequest& stop, Progress& progress) {
  OutputBounds bounds;
  Check({fileName, {}}, bounds, stop, progress);
}

void Decode(const std::string& fileName, OverwriteQuestion& question) {
  NeverStop stop;
  NoProgress progress;
  Decode(fileName, question, stop, progress);
}
