#pragma once

#include <string_view>

// Whether `answer` (UTF-8, as typed at the question) lets the file be
// replaced: "y" or "yes" in any case, in ASCII or full-width letters (as
// typed with the IME on), or "はい", with blanks around it (spaces, tabs and
// the ideographic space U+3000). Anything else, an empty line too, is no.
bool IsYes(std::string_view answer);
