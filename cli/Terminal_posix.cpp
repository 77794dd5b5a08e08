#include "cli/Terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/WriteAll.h"
#include "cli/Columns.h"

namespace {

volatile std::sig_atomic_t caught = 0;
// Written by the handler, so that a poll waiting for input wakes up.
int wakeUp[2] = {-1, -1};

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the question is asked and answered; -1 until CanAsk finds them.
int questionOut = -1;
int answerIn = -1;

int DescriptorOf(Stream stream) {
  switch (stream) {
    case Stream::Out: return STDOUT_FILENO;
    case Stream::Err: return STDERR_FILENO;
    case Stream::Question: return questionOut;
  }
  return -1;
}

// `typed` from the encoding of the user's locale, which the terminal sends
// in, into UTF-8. Unchanged where the locale says UTF-8, or plain ASCII (the
// C locale, which says nothing of the terminal), or it cannot be crossed.
std::string FromLocale(const std::string& typed) {
  if (typed.empty()) return typed;
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (locale == nullptr) return typed;
  const std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return typed;
  const iconv_t convert = iconv_open("UTF-8", codeset.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) return typed;
  std::string utf8(typed.size() * 4, '\0');
  char* in = const_cast<char*>(typed.data());
  size_t inLeft = typed.size();
  char* out = utf8.data();
  size_t outLeft = utf8.size();
  const bool crossed = iconv(convert, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
  iconv_close(convert);
  if (!crossed) return typed;
  utf8.resize(utf8.size() - outLeft);
  return utf8;
}

// ReadLine's bytes, as the terminal sends them.
bool ReadBytes(std::string& line) {
  line.clear();
  for (;;) {
    if (Interrupted()) return false;
    pollfd fds[2] = {{answerIn, POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
    if (poll(fds, wakeUp[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Interrupted()) return false;
    if (fds[0].revents == 0) continue;
    char c;
    const ssize_t n = read(answerIn, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

void OnSignal(int signal) {
  const int saved = errno;
  if (caught == 0) caught = signal;
  if (wakeUp[1] >= 0) (void)!write(wakeUp[1], "", 1);
  errno = saved;
}

}  // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool CanAsk() {
  if (questionOut >= 0) return true;
  if (isatty(STDIN_FILENO) == 0) return false;
  if (StderrIsTerminal()) {
    questionOut = STDERR_FILENO;
    answerIn = STDIN_FILENO;
  } else {
    // Kept open to the end: the process asks again for the next file.
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return false;
    questionOut = answerIn = terminal;
  }
  return true;
}

void Write(Stream stream, const std::string& text) {
  // A reader that has gone ends us by SIGPIPE, unless whoever started us
  // ignores it; then, as with a file that takes no more (a full disk), the
  // text is lost here, which is no reason to fail the restore it tells of.
  WriteAll(DescriptorOf(stream), text.data(), text.size());
}

std::string Shown(Stream stream, const std::string& name) {
  return isatty(DescriptorOf(stream)) != 0 ? Visible(name) : name;
}

void CatchInterrupts() {
  if (pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) wakeUp[0] = wakeUp[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  // No SA_RESTART: a read that waits on a stalled pipe, FIFO or share must
  // end with EINTR, so that the stop is seen without waiting for the writer.
  // Every call that can wait goes on after an EINTR unless a stop was asked for.
  action.sa_flags = 0;
  for (int signal : kSignals) {
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool Interrupted() { return caught != 0; }

void EndInterrupted() {
  const int signal = caught;
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the default action did not end us
}

bool ReadLine(std::string& line) {
  const bool ended = ReadBytes(line);
  line = FromLocale(line);
  return ended;
}

int TerminalColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
