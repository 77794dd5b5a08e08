#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "decode/DecodeFiles.h"

// Answers the overwrite question from a script and remembers how often it was asked.
class ScriptedQuestion : public OverwriteQuestion {
 public:
  explicit ScriptedQuestion(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}
  bool Ask() override {
    if (asked >= answers_.size()) throw std::logic_error("question asked more often than expected");
    return answers_[asked++];
  }
  size_t asked = 0;

 private:
  std::vector<bool> answers_;
};

class RecordingCounter : public Counter {
 public:
  void SetText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};
