#pragma once

#include <string>

// What penu-cli needs of its terminal and of the system's requests to stop,
// one source per platform.

// Whether standard input is a terminal someone can answer on.
bool StdinIsTerminal();
// Whether standard error is a terminal, where a line can be rewritten in place.
bool StderrIsTerminal();

enum class Stream { Out, Err };
// Writes `text`, in the narrow encoding of our messages (the ANSI code page on
// Windows), so that a console shows its characters whatever the console's own
// code page; redirected, the bytes go out as they are.
void Write(Stream stream, const std::string& text);

// From here on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// closing the console) no longer end the process: they make Interrupted()
// true and end a wait in ReadLine, so that the program can clean up first.
// A signal that was ignored when the program started stays ignored.
void CatchInterrupts();
bool Interrupted();
// Ends the process the way the interrupt would have: on POSIX by the signal
// itself with its default action, on Windows with STATUS_CONTROL_C_EXIT.
// Called once the cleanup is done.
[[noreturn]] void EndInterrupted();

// One line of standard input, without its line end. False at the end of the
// input with nothing read, or as soon as the program is interrupted.
bool ReadLine(std::string& line);

// How many columns standard error's terminal shows; 0 where it is none or
// does not say.
int TerminalColumns();
