#include "base/Ansi.h"

// File names here are UTF-8, where no byte of a multi-byte character is ASCII.
std::string Ansi(std::string_view utf8) { return std::string(utf8); }

bool IsLeadByte(unsigned char) { return false; }
