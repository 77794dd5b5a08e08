#pragma once

#include <string>
#include <string_view>
#include <vector>

// The arguments of a Windows command line as Windows splits it for a
// program's own use (CommandLineToArgvW), program name first. Done here so
// that a console program need not load the shell and, with it, the window
// system for one call. The program name runs to the next quote if it starts
// with one, else to the first space or tab. After it, spaces and tabs
// separate arguments outside quotes; a quote starts a quoted part, and one
// inside it ends it, a second quote right after giving a quote of its own
// as well; backslashes are plain except before a quote, where each pair
// gives one and an odd one left over makes the quote a plain one.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);
