#include "base/Ansi.h"

// File names here are UTF-8, where no byte of a multi-byte character is ASCII.
std::string Ansi(std::string_view utf8) { return std::string(utf8); }
std::string Utf8(std::string_view ansi) { return std::string(ansi); }

bool IsLeadByte(unsigned char) { return false; }
