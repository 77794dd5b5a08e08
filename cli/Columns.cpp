#include "cli/Columns.h"

#include <algorithm>
#include <vector>

namespace {

struct Range {
  char32_t first, last;
};

// Two columns wide, by blocks (see Columns.h).
constexpr Range kWide[] = {
    {0x00A1, 0x00FF},   // Latin-1 signs and letters
    {0x0300, 0x036F},   // combining marks
    {0x0391, 0x03C9},   // Greek
    {0x0401, 0x0451},   // Cyrillic
    {0x1100, 0x115F},   // Hangul initial consonants
    {0x2010, 0x203E},   // dashes, quotes, daggers, ellipses, ※
    {0x2100, 0x22FF},   // letterlike signs, number forms, arrows, mathematics
    {0x2300, 0x23FF},   // technical signs, some emoji
    {0x2460, 0x27BF},   // ①, box drawing, shapes, symbols, dingbats
    {0x2B00, 0x2BFF},   // more arrows and shapes
    {0x2E80, 0x303E},   // CJK radicals and punctuation
    {0x3041, 0x33FF},   // kana, bopomofo, Hangul letters, enclosed and squared CJK
    {0x3400, 0x4DBF},   // CJK ideographs, extension A
    {0x4E00, 0x9FFF},   // CJK ideographs
    {0xA000, 0xA4CF},   // Yi
    {0xA960, 0xA97F},   // Hangul extended
    {0xAC00, 0xD7A3},   // Hangul syllables
    {0xE000, 0xFAFF},   // private use, CJK compatibility ideographs
    {0xFE10, 0xFE19},   // vertical forms
    {0xFE30, 0xFE6F},   // CJK compatibility forms, small forms
    {0xFF00, 0xFF60},   // fullwidth forms
    {0xFFE0, 0xFFE6},   // fullwidth signs
    {0xFFFD, 0xFFFD},   // the replacement character
    {0x10000, 0x10FFFF},  // beyond the BMP: ideographs, emoji, and scripts drawn either way
};

size_t WidthOf(char32_t c) {
  for (const Range& r : kWide) {
    if (c < r.first) return 1;
    if (c <= r.last) return 2;
  }
  return 1;
}

// One character of the text: where its bytes end, and its width.
struct Character {
  size_t end;
  size_t width;
};

// The character that starts at `i`: sets `c` and returns its length in bytes,
// or 0 where no character starts there (a stray or cut-short byte).
size_t Next(std::string_view utf8, size_t i, char32_t& c) {
  const unsigned char lead = static_cast<unsigned char>(utf8[i]);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0;
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  return length;
}

std::vector<Character> Split(std::string_view utf8) {
  std::vector<Character> characters;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    size_t length = Next(utf8, i, c);
    // A byte that starts no character shows as the replacement character.
    if (length == 0) {
      length = 1;
      c = 0xFFFD;
    }
    i += length;
    characters.push_back({i, WidthOf(c)});
  }
  return characters;
}

// Whether a terminal acts on `c` instead of drawing it (see Visible).
bool Obeyed(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

size_t Columns(std::string_view utf8) {
  size_t width = 0;
  for (const Character& c : Split(utf8)) width += c.width;
  return width;
}

std::string FitLine(std::string_view name, std::string_view figures, size_t columns, size_t& width) {
  constexpr std::string_view kElided = "...";
  const std::vector<Character> characters = Split(name);
  size_t nameWidth = 0;
  for (const Character& c : characters) nameWidth += c.width;
  if (nameWidth + figures.size() <= columns) {
    width = nameWidth + figures.size();
    return std::string(name) + std::string(figures);
  }
  if (figures.size() + kElided.size() >= columns) {
    const std::string_view cut = figures.substr(0, columns);
    width = cut.size();
    return std::string(cut);
  }
  // The start says which file it is, the end its kind: keep both halves.
  const size_t room = columns - figures.size() - kElided.size();
  size_t head = 0, headWidth = 0;
  while (head < characters.size() && headWidth + characters[head].width <= (room + 1) / 2) {
    headWidth += characters[head].width;
    ++head;
  }
  size_t tail = characters.size(), tailWidth = 0;
  while (tail > head && headWidth + tailWidth + characters[tail - 1].width <= room) {
    tailWidth += characters[tail - 1].width;
    --tail;
  }
  const size_t headEnd = head == 0 ? 0 : characters[head - 1].end;
  const size_t tailStart = tail == 0 ? 0 : characters[tail - 1].end;
  width = headWidth + kElided.size() + tailWidth + figures.size();
  return std::string(name.substr(0, headEnd)) + std::string(kElided) + std::string(name.substr(tailStart)) +
         std::string(figures);
}

std::string Visible(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c;
    const size_t length = Next(utf8, i, c);
    if (length == 0 || Obeyed(c)) {
      shown += '?';
      i += length == 0 ? 1 : length;
    } else {
      shown.append(utf8, i, length);
      i += length;
    }
  }
  return shown;
}
