#pragma once

#include <string>

// What penu-cli needs of its terminal and of the system's requests to stop,
// one source per platform.

// Whether standard error is a terminal, where a line can be rewritten in place.
bool StderrIsTerminal();

// Stream::Question is where the overwrite question is asked: standard error
// where it is a terminal, else the terminal itself (/dev/tty; CONOUT$), so
// that a prompt never goes into a log the user does not see.
enum class Stream { Out, Err, Question };

// Whether the question can be asked: standard input is a terminal someone can
// answer on, and a terminal is there to show the question.
bool CanAsk();

// Writes `text`, in the narrow encoding of our messages (the ANSI code page on
// Windows). A console is handed the characters, whatever its own code page.
// Redirected, the bytes go out as they are; on Windows they are put into the
// console's output code page first, which batch files and findstr read with
// (a character it cannot hold becomes "?"), where the process has a console.
void Write(Stream stream, const std::string& text);

// `name` (narrow encoding) as it may go into text for `stream`: on a terminal
// with its control characters and those that turn text around shown as "?"
// (Visible, cli/Columns.h), so that the terminal never obeys a name;
// elsewhere exact, as scripts need it.
std::string Shown(Stream stream, const std::string& name);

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

// One line of the answer, in UTF-8 and without its line end, read on the
// terminal the question is asked on: natively typed in the locale's
// encoding, on Windows read as characters. True if the line ended with a
// line end; false at the end of the input (`line` holds what was typed
// before it), or as soon as the program is interrupted.
bool ReadLine(std::string& line);

// How many columns standard error's terminal shows; 0 where it is none or
// does not say.
int TerminalColumns();
