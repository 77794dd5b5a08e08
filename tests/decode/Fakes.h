#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Ansi.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/DecodeFiles.h"
#include "tests/support/TestFiles.h"

// `text` (UTF-8, with one %s) as a message about `path`.
inline std::string About(const char* text, const std::string& path) {
  std::string message = Ansi(text);
  message.replace(message.find("%s"), 2, path);
  return message;
}

// The message Decode fails with, or "" when it succeeds.
inline std::string DecodeError(const std::string& fileName, OverwriteQuestion& question) {
  try {
    Decode(fileName, question);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Answers the overwrite question from a script and remembers how often it was asked.
class ScriptedQuestion : public OverwriteQuestion {
 public:
  explicit ScriptedQuestion(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}
  bool Ask(const std::string&, const std::string&) override {
    if (onAsk) onAsk();
    if (asked >= answers_.size()) throw std::logic_error("question asked more often than expected");
    return answers_[asked++];
  }
  bool AsksSomeone() const override { return asksSomeone; }
  bool Beforehand() const override { return beforehand; }
  size_t asked = 0;
  std::function<void()> onAsk;  // called as it is asked
  bool asksSomeone = true;
  bool beforehand = true;

 private:
  std::vector<bool> answers_;
};

class RecordingCounter : public Counter {
 public:
  void Set(size_t done, size_t total) override { texts.push_back(CounterText(done, total)); }
  std::vector<std::string> texts;
};

// Records each counter text with what the outputs then hold: + for the new
// content, - for anything else, so that a file counted before it is in place
// shows.
class WitnessCounter : public Counter {
 public:
  void Expect(std::vector<std::pair<std::string, std::string>> outputs) { outputs_ = std::move(outputs); }
  std::string Look() const {
    std::string marks;
    for (const auto& [path, content] : outputs_) marks += ReadBytes(path) == content ? '+' : '-';
    return marks;
  }
  void Set(size_t done, size_t total) override { texts.push_back(CounterText(done, total) + " " + Look()); }
  std::vector<std::string> texts;

 private:
  std::vector<std::pair<std::string, std::string>> outputs_;
};
