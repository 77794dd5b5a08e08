/*
 * Checks IsYes against what people type. y or yes is accepted in any case, in full-width or
 * half-width form, and so is はい, with spaces or ideographic spaces around it but none inside.
 * Partial or longer words, other words, katakana ハイ, blank input and bytes that are not full-width
 * letters are not yes.
 */
#include "cli/Answer.h"

#include <gtest/gtest.h>

namespace {

TEST(IsYes, TakesYesAsPeopleTypeIt) {
  const struct {
    const char* typed;
    bool yes;
  } cases[] = {
      {"y", true},
      {"Y", true},
      {"yes", true},
      {"Yes", true},
      {"YES", true},
      {"yEs", true},
      {"ｙ", true},
      {"Ｙ", true},
      {"ｙｅｓ", true},
      {"Ｙｅｓ", true},
      {"ＹＥＳ", true},
      {"はい", true},
      {" y", true},
      {"y ", true},
      {"\tYes\t", true},
      {"はい ", true},
      {"\u3000はい\u3000", true},
      {" \u3000 ｙｅｓ\u3000 ", true},
      {"", false},
      {" ", false},
      {"\u3000", false},
      {"n", false},
      {"no", false},
      {"ｎ", false},
      {"いいえ", false},
      {"ye", false},
      {"yess", false},
      {"y y", false},
      {"yes please", false},
      {"y\u3000es", false},
      {"ハイ", false},
      {"ﾊｲ", false},
      // Bytes next to the full-width letters' that are no letters.
      {"\xef\xbc\xa0", false},  // ＠
      {"\xef\xbd\x9b", false},  // ｛
      {"\xef\xbc", false},  // a character cut short
  };
  // Each failure names the text that was typed.
  for (const auto& c : cases) EXPECT_EQ(IsYes(c.typed), c.yes) << "typed \"" << c.typed << "\"";
}

}  // namespace
