#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Paths as strings only, apart from the file system: the walks by characters
// of the code page, so that a separator is never mistaken inside a
// double-byte character (0x5C, the backslash, is a valid second byte). The
// separators are the system's: '\\', '/' and the ':' of a drive on Windows,
// '/' elsewhere.

// The system's separators, and the one that joins a name to a directory
// (base/Path_*.cpp).
bool IsSeparator(char c);
extern const char kPathSeparator;

// The index just past the character that starts at `i` in `text`: a lead
// byte takes the byte after it along, if there is one.
size_t NextCharacter(std::string_view text, size_t i);

// Everything of `path` up to and including its last separator; empty when it
// has none.
std::string DirectoryOf(const std::string& path);

// Whether `path` ends in a separator, so that a name can follow it directly.
bool EndsWithSeparator(const std::string& path);

// Whether `component`, one part of a path between separators, names no entry
// of its own but the folder it is in, the one above, or nothing: "", "." and
// "..", and on Windows any other the system makes one of, by dropping a
// name's trailing dots and spaces ("...", ".. ").
bool NamesNoEntry(std::string_view component);

// The path of `name` inside the directory `directory`.
std::string JoinPath(const std::string& directory, const std::string& name);
