// penu-cli: the same batch as the window, for scripts.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/Ansi.h"
#include "base/Texts.h"
#include "cli/Terminal.h"
#include "decode/DecodeFiles.h"

namespace {

constexpr char kUsage[] =
    "usage: penu-cli [--yes | --no] FILE...\n"
    "Restores each FILE into its name without \"_bmoc\", in order.\n"
    "  --yes  replace existing files without asking\n"
    "  --no   never replace existing files\n"
    "Without either, the question is asked on the terminal; with no terminal the answer is no.\n";

enum class Answer { Ask, Yes, No };

class TerminalQuestion : public OverwriteQuestion {
 public:
  explicit TerminalQuestion(Answer answer) : answer_(answer) {}

  bool Ask() override {
    if (answer_ != Answer::Ask) return answer_ == Answer::Yes;
    if (!StdinIsTerminal()) return false;
    std::string text = Ansi(texts::kOverwriteText);
    const size_t crlf = text.find("\r\n");
    if (crlf != std::string::npos) text.replace(crlf, 2, "\n");
    std::cerr << text << " [y/N] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    return line == "y" || line == "Y" || line == "yes";
  }

 private:
  Answer answer_;
};

class StderrCounter : public Counter {
 public:
  void SetText(const std::string& text) override { std::cerr << text << '\n' << std::flush; }
};

int Usage(std::FILE* to, int code) {
  std::fputs(kUsage, to);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Answer answer = Answer::Ask;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--help") {
      return Usage(stdout, 0);
    } else if (!optionsDone && (arg == "--yes" || arg == "--no")) {
      const Answer given = arg == "--yes" ? Answer::Yes : Answer::No;
      if (answer != Answer::Ask && answer != given) return Usage(stderr, 2);
      answer = given;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "penu-cli: unknown option %s\n", arg.c_str());
      return Usage(stderr, 2);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage(stderr, 2);

  TerminalQuestion question(answer);
  StderrCounter counter;
  try {
    DecodeFiles(files, counter, question);
  } catch (const std::bad_alloc&) {
    std::cerr << WithFullStop(Ansi(texts::kOutOfMemory)) << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cerr << WithFullStop(e.what()) << '\n';
    return 1;
  }
  return 0;
}
