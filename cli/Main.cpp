// penu-cli: the same batch as the window, for scripts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Path.h"
#include "base/Texts.h"
#include "cli/Answer.h"
#include "cli/Columns.h"
#include "cli/FileList.h"
#include "cli/Names.h"
#include "cli/Terminal.h"
#include "decode/DecodeFiles.h"
#include "decode/Inflate.h"
#include "file/File.h"

namespace {

enum class Answer { Ask, Yes, No };

using Clock = std::chrono::steady_clock;

// One line on a terminal, rewritten in place while a file takes long:
// "sound.dat_bmoc  37%  212 MB/s". Nothing of it where stderr is no terminal.
class ProgressLine : public Progress {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  void Advance(const std::string& fileName, std::uint64_t bytesRead, std::uint64_t inputSize) override {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double speed = bytesRead / seconds / 1e6;
    char figures[64];
    if (bytesRead <= inputSize) {
      std::snprintf(figures, sizeof figures, "  %u%%  %.0f MB/s", static_cast<unsigned>(bytesRead * 100 / inputSize),
                    speed);
    } else {
      // A pipe, or a file that grew: no share to show.
      std::snprintf(figures, sizeof figures, "  %.1f MB  %.0f MB/s", bytesRead / 1e6, speed);
    }
    size_t width = 0;
    std::string line =
        Ansi(FitLine(Visible(Utf8(fileName.substr(DirectoryOf(fileName).size()))), figures, Room(), width));
    if (width < width_) line.append(width_ - width, ' ');
    Write(Stream::Err, "\r" + line);
    end_ = std::max(width, width_);
    width_ = width;
  }

  // Clears the line and starts timing the next file. Once interrupted, the
  // "^C" that the terminal echoed where the cursor stood goes too, so that
  // the counter line or the shell's message after it stands alone.
  void Restart() {
    if (end_ > 0) {
      size_t clear = end_;
      if (Interrupted()) clear = std::max(clear, std::min(end_ + 2, Room()));
      Write(Stream::Err, "\r" + std::string(clear, ' ') + "\r");
    }
    width_ = end_ = 0;
    start_ = Clock::now();
  }

 private:
  // Short of the last column, where some consoles wrap at once; 80 columns
  // where the terminal does not say.
  static size_t Room() {
    const int columns = TerminalColumns();
    return columns > 0 ? static_cast<size_t>(columns) - 1 : 79;
  }

  bool shown_;
  size_t width_ = 0;  // of the text last drawn, in columns
  size_t end_ = 0;    // the column the cursor stands at, after the text and its padding
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
};

class TerminalQuestion : public OverwriteQuestion {
 public:
  TerminalQuestion(Answer answer, ProgressLine& progress) : answer_(answer), progress_(progress) {}

  // A file kept is named on a line of its own on standard error, beside the
  // counter, so that a log says what was not replaced.
  bool Ask(const std::string&, const std::string& outputPath) override {
    const bool yes = Answered(outputPath);
    if (!yes) {
      progress_.Restart();
      Write(Stream::Err, Filled(texts::kKept, {Shown(Stream::Err, outputPath)}) + "\n");
      ++kept_;
    }
    return yes;
  }
  bool AsksSomeone() const override { return answer_ == Answer::Ask; }
  bool Beforehand() const override { return answer_ == Answer::Yes; }
  // How many files were kept so far.
  size_t Kept() const { return kept_; }

 private:
  // The file it is about on a line of its own, then the window's question.
  bool Answered(const std::string& outputPath) {
    if (answer_ != Answer::Ask) return answer_ == Answer::Yes;
    if (!CanAsk()) return false;
    progress_.Restart();
    std::string text = Ansi(texts::kOverwriteText);
    const size_t crlf = text.find("\r\n");
    if (crlf != std::string::npos) text.replace(crlf, 2, "\n");
    Write(Stream::Question, Shown(Stream::Question, outputPath) + "\n" + text + " [y/N] ");
    std::string line;
    const bool ended = ReadLine(line);
    // Where no line end was typed (Ctrl-D, an interrupt) the terminal is
    // still on the prompt's line; what follows starts on a line of its own.
    if (!ended) Write(Stream::Question, "\n");
    if (Interrupted()) throw Stopped();
    progress_.Restart();
    return IsYes(line);
  }

  Answer answer_;
  ProgressLine& progress_;
  size_t kept_ = 0;
};

class StderrCounter : public Counter {
 public:
  explicit StderrCounter(ProgressLine& progress) : progress_(progress) {}
  void Set(size_t done, size_t total) override {
    progress_.Restart();
    Write(Stream::Err, CounterText(done, total) + "\n");
  }

 private:
  ProgressLine& progress_;
};

class InterruptRequest : public StopRequest {
 public:
  bool Requested() override { return Interrupted(); }
};

int Usage() {
  Write(Stream::Out, Ansi(texts::kCliHelp));
  return 0;
}

// `reason` (in the code page), then where the help is, as GNU tools say it:
// the whole help would push the reason off a small terminal.
int UsageError(const std::string& reason) {
  Write(Stream::Err, reason + "\n" + Ansi(texts::kTryHelp) + "\n");
  return 2;
}

int UsageError(const char* reason) { return UsageError(Ansi(reason)); }

// The short options, none of which takes a value, so that any of them may go
// together: "-rt" is "-r -t".
constexpr std::string_view kShortOptions = "hrt";

// `arg` as the options it stands for: "-rt" as "-r" and "-t". Whole where it
// holds anything but short options, to be named whole.
std::vector<std::string> Separated(const std::string& arg) {
  const bool bundle = arg.size() > 2 && arg[0] == '-' && arg[1] != '-';
  if (!bundle || arg.find_first_not_of(kShortOptions, 1) != std::string::npos) return {arg};
  std::vector<std::string> options;
  for (size_t i = 1; i < arg.size(); ++i) options.push_back({'-', arg[i]});
  return options;
}

// The error box's text of `e`, with the file it names shown for `stream` as
// Shown shows it, and its reason after it where it has one.
std::string Explained(Stream stream, const Error& e) {
  std::string text = WithFullStop(e.Naming(Shown(stream, e.Path())));
  if (!e.Reason().empty()) text += " (" + e.Reason() + ")";
  return text;
}

// The same after "NAME: " where the text does not name its file itself.
std::string About(Stream stream, const Error& e) {
  if (e.NamesPath() || e.Path().empty()) return Explained(stream, e);
  return Shown(stream, e.Path()) + ": " + Explained(stream, e);
}

// Inflates every file, writing nothing, and prints one line for each: its
// name and "OK" or the error box's text. 0 if every file is whole, else 1.
int CheckFiles(const std::vector<ListedFile>& files, StopRequest& stop, ProgressLine& progress) {
  int code = 0;
  OutputBounds bounds;
  InflateBuffers buffers;
  for (const ListedFile& listed : files) {
    const std::string& file = listed.path;
    progress.Restart();
    std::string verdict = Ansi(texts::kCheckPassed);
    try {
      Check(listed, bounds, stop, progress, buffers);
    } catch (const Stopped&) {
      throw;
    } catch (const std::bad_alloc&) {
      verdict = WithFullStop(Ansi(texts::kOutOfMemory));
      code = 1;
    } catch (const Error& e) {
      verdict = Explained(Stream::Out, e);
      code = 1;
    } catch (const std::exception& e) {
      verdict = WithFullStop(e.what());
      code = 1;
    }
    progress.Restart();
    Write(Stream::Out, Shown(Stream::Out, file) + ": " + verdict + "\n");
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Answer answer = Answer::Ask;
  bool test = false;
  bool recursive = false;
  std::vector<Argument> names;
  bool optionsDone = false;
  for (const Argument& argument : Arguments(argc, argv)) {
    if (!optionsDone && IsSystemHelpSwitch(argument.text)) return Usage();
    if (optionsDone || argument.text.size() < 2 || argument.text[0] != '-') {
      names.push_back(argument);
      continue;
    }
    for (const std::string& arg : Separated(argument.text)) {
      if (arg == "--") {
        optionsDone = true;
      } else if (arg == "--help" || arg == "-h") {
        return Usage();
      } else if (arg == "--version") {
        Write(Stream::Out, "penu-cli " PENU_VERSION "\n");
        return 0;
      } else if (arg == "--yes" || arg == "--no") {
        const Answer given = arg == "--yes" ? Answer::Yes : Answer::No;
        if (answer != Answer::Ask && answer != given) return UsageError(texts::kYesWithNo);
        answer = given;
      } else if (arg == "--test" || arg == "-t") {
        test = true;
      } else if (arg == "--recursive" || arg == "-r") {
        recursive = true;
      } else {
        // A name that starts with "-" (penu-cli * in a folder that holds one) comes here.
        return UsageError(Filled(texts::kUnknownOption, {Shown(Stream::Err, arg)}));
      }
    }
  }
  // A check writes nothing, so nothing is there to answer for.
  if (test && answer != Answer::Ask) return UsageError(texts::kTestWithAnswer);
  if (names.empty()) return UsageError(texts::kNoFiles);
  // Before the interrupts are caught: until the batch begins, one simply ends us.
  const std::vector<ListedFile> files = FileList(names, recursive);

  CatchInterrupts();
  ProgressLine progress(StderrIsTerminal());
  TerminalQuestion question(answer, progress);
  StderrCounter counter(progress);
  InterruptRequest stop;
  int code = 0;
  const auto failed = [&](const std::string& message) {
    progress.Restart();
    Write(Stream::Err, message + "\n");
    return 1;
  };
  try {
    if (test) {
      code = CheckFiles(files, stop, progress);
    } else {
      DecodeFiles(files, counter, question, stop, progress);
      if (question.Kept() > 0) Write(Stream::Err, Filled(texts::kKeptCount, {std::to_string(question.Kept())}) + "\n");
    }
  } catch (const Stopped&) {
    // Everything the batch had begun is undone by now.
    progress.Restart();
    EndInterrupted();
  } catch (const std::bad_alloc&) {
    return failed(WithFullStop(Ansi(texts::kOutOfMemory)));
  } catch (const Error& e) {
    return failed(About(Stream::Err, e));
  } catch (const std::exception& e) {
    return failed(WithFullStop(e.what()));
  }
  if (Interrupted()) EndInterrupted();
  return code;
}
