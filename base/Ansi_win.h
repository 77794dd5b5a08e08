#pragma once

#include <string>
#include <string_view>
#include <vector>

// Names the system gives in UTF-16 (a listing, a drop, the Open dialog),
// crossed into the ANSI code page, where the A functions and every message
// take them. Never by best fit: a character the code page cannot hold must
// not become a look-alike, which can be the name of another file (café is
// not cafe).

// True, with `name` exact, when every character of `wide` crosses as itself.
// Otherwise false, and `name` shows it as well as the code page can, with
// '?' for each character that cannot cross: no file name holds one, so that
// name opens nothing.
bool AnsiName(std::wstring_view wide, std::string& name);

// A path the system gave, crossed as AnsiName does; where a folder of it
// cannot cross, the folders may go by their short names. A file's own short
// name loses the marker, so a path whose last part cannot cross is shown as
// AnsiName shows it.
std::string AnsiPath(const std::wstring& wide);

// The program's command-line arguments after its own name, taken in UTF-16
// as Windows holds them (the narrow command line has been through best fit
// already), each crossed as AnsiPath crosses a name. `exact` is false where
// the text shows characters that could not cross as '?', which then stand
// for no wildcard.
struct AnsiArgument {
  std::string text;
  bool exact;
};
std::vector<AnsiArgument> AnsiArguments();

// `ansi`, a string of the code page, in UTF-16 for the W functions.
std::wstring Wide(std::string_view ansi);
