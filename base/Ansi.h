#pragma once

#include <string>
#include <string_view>

// The one crossing from the UTF-8 of our sources into the system's narrow
// encoding: the ANSI code page on Windows, UTF-8 (unchanged) elsewhere.
std::string Ansi(std::string_view utf8);
// The way back, for text that must be measured by its characters.
std::string Utf8(std::string_view ansi);

// True if `c` starts a double-byte character of the ANSI code page, so the
// byte after it belongs to the same character whatever its value.
bool IsLeadByte(unsigned char c);

// `message` as an error box shows it: with a full stop appended unless it is
// empty or its last character sorts at or before the full stop.
std::string WithFullStop(std::string message);
