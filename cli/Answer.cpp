/*
 * Decides whether a typed answer is yes: Trimmed strips blanks from both ends, Folded lowers ASCII
 * and full-width letters to ASCII, and IsYes compares the rest with three accepted words.
 */
#include "cli/Answer.h"

#include <string>

namespace {

constexpr std::string_view kIdeographicSpace = "\u3000";

// Strips one blank per pass, an ASCII space or tab first, then U+3000 (three bytes), until neither
// end holds one; an all-blank text ends empty.
std::string_view Trimmed(std::string_view text) {
  for (;;) {
    if (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
      text.remove_prefix(1);
    } else if (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
      text.remove_suffix(1);
    } else if (text.substr(0, kIdeographicSpace.size()) == kIdeographicSpace) {
      text.remove_prefix(kIdeographicSpace.size());
    } else if (text.size() >= kIdeographicSpace.size() &&
               text.substr(text.size() - kIdeographicSpace.size()) == kIdeographicSpace) {
      text.remove_suffix(kIdeographicSpace.size());
    } else {
      return text;
    }
  }
}

// `text` with its letters, ASCII and full-width (U+FF21 to U+FF3A, U+FF41 to
// U+FF5A: EF BC A1..BA, EF BD 81..9A), as lower-case ASCII; other bytes stay.
std::string Folded(std::string_view text) {
  std::string folded;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      folded += static_cast<char>(c - 'A' + 'a');
      continue;
    }
    // A full-width letter takes three bytes: for EF BC A1 (U+FF21), third - 0xA1 is 0, giving 'a'.
    // The check i + 2 < size keeps both following bytes inside the text.
    if (c == 0xEF && i + 2 < text.size()) {
      const unsigned char second = text[i + 1], third = text[i + 2];
      if (second == 0xBC && third >= 0xA1 && third <= 0xBA) {
        folded += static_cast<char>(third - 0xA1 + 'a');
        i += 2;
        continue;
      }
      if (second == 0xBD && third >= 0x81 && third <= 0x9A) {
        folded += static_cast<char>(third - 0x81 + 'a');
        i += 2;
        continue;
      }
    }
    folded += static_cast<char>(c);
  }
  return folded;
}

}  // namespace

bool IsYes(std::string_view answer) {
  const std::string word = Folded(Trimmed(answer));
  return word == "y" || word == "yes" || word == "はい";
}
