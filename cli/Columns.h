#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How much room text takes on a terminal, in columns. Characters of the East
// Asian wide and fullwidth kinds take two, and so do the ambiguous ones a
// Japanese console draws wide (Greek, Cyrillic, ①, ■, ※ and the like), a byte
// that is no UTF-8 and every character beyond the BMP's scripts: a line
// reckoned a little long only comes out a little short, while one reckoned
// short wraps, and then no carriage return can rewrite it.
size_t Columns(std::string_view utf8);

// `name` (UTF-8) followed by `figures` (ASCII) in at most `columns` columns.
// A name that does not fit loses characters from its middle, for which "..."
// stands; if the figures leave no room for a name, the line is the figures,
// cut to fit. `width` is set to the columns the line takes.
std::string FitLine(std::string_view name, std::string_view figures, size_t columns, size_t& width);

// `utf8` as a terminal may be given it without obeying it: every control
// character (C0, DEL, C1: a line end, a carriage return, an escape sequence's
// start), every character that turns the text around (the bidi marks,
// embeddings, overrides and isolates, U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), the line and paragraph separators (U+2028,
// U+2029) and every byte that starts no character is shown as "?", as ls
// shows its controls: "a\u202Etxt.exe" would be drawn as "aexe.txt".
std::string Visible(std::string_view utf8);
