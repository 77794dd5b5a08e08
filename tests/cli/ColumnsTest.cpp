#include "cli/Columns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Columns, CountsWideCharactersTwice) {
  const struct {
    const char* text;
    size_t columns;
  } cases[] = {
      {"sound.dat_bmoc", 14},
      {"ぺぬ", 4},
      {"ｶﾀｶﾅ", 4},  // halfwidth katakana
      {"表示①※", 8},
      {"한국어", 6},
      {"café", 5},  // é is drawn wide by a Japanese console
      {"絵文字😀", 8},
      {"a\xff" "b", 4},  // no UTF-8: shown as a replacement character
      {"\xe3\x81", 4},  // a character cut short
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Columns(c.text), c.columns) << c.text;
}

TEST(FitLine, KeepsALineThatFitsAndNoMore) {
  size_t width = 0;
  EXPECT_EQ(FitLine("ぺぬ.dat_bmoc", "  37%  212 MB/s", 28, width), "ぺぬ.dat_bmoc  37%  212 MB/s");
  EXPECT_EQ(width, 28u);
  EXPECT_EQ(FitLine("ぺぬ.dat_bmoc", "  37%  212 MB/s", 27, width), "ぺぬ....bmoc  37%  212 MB/s");
  EXPECT_EQ(width, 27u);
}

// Whatever the name and the room, the line fits, says how wide it is, keeps
// the figures whole and the name's start and end, and cuts no character.
TEST(FitLine, ShortensTheNameInItsMiddle) {
  const std::string figures = "  37%  212 MB/s";
  const char* const names[] = {
      "a-very-long-name-of-a-patch-file-that-goes-on-and-on.dat_bmoc",
      "とても長い日本語の名前のパッチファイルです、まだまだ続きます.dat_bmoc",
      "ｶﾀｶﾅ①表示ｶﾀｶﾅ①表示ｶﾀｶﾅ①表示ｶﾀｶﾅ①表示ｶﾀｶﾅ①表示_bmoc",
  };
  for (const char* name : names) {
    for (size_t columns = figures.size() + 5; columns < 60; ++columns) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(columns) + " columns");
      size_t width = 0;
      const std::string line = FitLine(name, figures, columns, width);
      EXPECT_LE(width, columns);
      EXPECT_GE(width + 1, columns) << "room left unused: " << line;
      EXPECT_EQ(Columns(line), width);
      ASSERT_GE(line.size(), figures.size());
      EXPECT_EQ(line.substr(line.size() - figures.size()), figures);
      const std::string shown = line.substr(0, line.size() - figures.size());
      const size_t dots = shown.find("...");
      ASSERT_NE(dots, std::string::npos) << line;
      const std::string head = shown.substr(0, dots), tail = shown.substr(dots + 3);
      EXPECT_EQ(std::string(name).compare(0, head.size(), head), 0) << line;
      EXPECT_TRUE(std::string(name).size() >= tail.size() &&
                  std::string(name).compare(std::string(name).size() - tail.size(), tail.size(), tail) == 0)
          << line;
      EXPECT_GE(head.size() + tail.size(), 1u);
    }
  }
}

TEST(FitLine, CutsTheFiguresWhenNoNameFits) {
  size_t width = 0;
  EXPECT_EQ(FitLine("ぺぬ.dat_bmoc", "  37%  212 MB/s", 10, width), "  37%  212");
  EXPECT_EQ(width, 10u);
}

TEST(Visible, ShowsControlCharactersAndStrayBytesAsQuestionMarks) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"sound.dat_bmoc", "sound.dat_bmoc"},
      {"ぺぬｶﾀｶﾅ①한국어café絵文字😀", "ぺぬｶﾀｶﾅ①한국어café絵文字😀"},
      {"z\rfake: OK", "z?fake: OK"},  // a carriage return that would rewrite the line
      {"a\nb\tc", "a?b?c"},
      {"\x1b]0;title\x07x", "?]0;title?x"},  // a title sequence, ended by BEL
      {"\x1b[31mred", "?[31mred"},
      {"del\x7f", "del?"},
      {"csi\xc2\x9b" "31m", "csi?31m"},  // C1 control, as UTF-8
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // the first character past C1 is printable
      {"latin1 caf\xe9", "latin1 caf?"},  // a stray byte
      {"cut \xe3\x81", "cut ??"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.name), c.shown) << c.name;
}

// Each character that reorders what follows it, or ends a line or paragraph
// where the terminal may not, alone and in a name; its neighbours stay. The
// rows name themselves, so that a failure does not turn the log around.
TEST(Visible, ShowsCharactersThatTurnTextAroundAsQuestionMarks) {
  const struct {
    const char* what;
    const char* name;
    const char* shown;
  } cases[] = {
      {"an override in a name", "a\u202etxt.exe.dat_bmoc", "a?txt.exe.dat_bmoc"},  // drawn as aexe.txt.dat_bmoc
      {"embeddings, pop, overrides", "\u202a\u202b\u202c\u202d\u202e", "?????"},
      {"isolates", "\u2066\u2067\u2068\u2069", "????"},
      {"marks", "\u200e\u200f\u061c", "???"},
      {"separators", "line\u2028para\u2029", "line?para?"},
      {"Arabic punctuation", "\u061b\u061d", "\u061b\u061d"},
      {"joiners and spaces", "\u200d\u2027\u202f\u2060", "\u200d\u2027\u202f\u2060"},
      {"right-to-left letters", "\u05e9\u05dc\u05d5\u05dd \u0633\u0644\u0627\u0645",
       "\u05e9\u05dc\u05d5\u05dd \u0633\u0644\u0627\u0645"},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.name), c.shown) << c.what;
}

}  // namespace
