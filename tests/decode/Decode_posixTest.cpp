#include "decode/Decode.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/Error.h"
#include "base/Texts.h"
#include "decode/DecodeFiles.h"
#include "file/CommitGroup.h"
#include "tests/decode/Fakes.h"
#include "tests/support/TestFiles.h"

namespace {

using Names = std::vector<std::string>;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string Owner(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "<missing>";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process as user and group 65534 with no other
// groups; returns the message it failed with, "" when it succeeded.
std::string AsNobody(const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) return "<pipe>";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string message;
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      message = "<cannot become nobody>";
    } else {
      try {
        body();
      } catch (const std::exception& e) {
        message = e.what();
      }
    }
    (void)!write(out[1], message.data(), message.size());
    _exit(0);
  }
  close(out[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? message : "<child died>";
}

// Restored content is from outside: it never carries a set-user-ID or
// set-group-ID bit, not even onto the replaced file of the one who runs penu.
TEST(DecodePosix, AReplacedFileKeepsItsPermissionBitsButNoSetIdBit) {
  const struct {
    mode_t mode, newMode;
  } cases[] = {{0751, 0751}, {0640, 0640}, {04755, 0755}, {02755, 0755}, {06711, 0711}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << c.mode);
    TempDir dir;
    WriteBytes(dir / "s.sh_bmoc", Deflate("#!/bin/sh\n"));
    WriteBytes(dir / "s.sh", "old");
    ASSERT_EQ(chmod((dir / "s.sh").c_str(), c.mode), 0);
    ScriptedQuestion yes({true});
    Decode(dir / "s.sh_bmoc", yes);
    EXPECT_EQ(ReadBytes(dir / "s.sh"), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(dir / "s.sh"), c.newMode);
  }
}

// The process's umask for the life of the object, the old one back on every path.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

TEST(DecodePosix, ANewFileGetsTheUsualPermissionBits) {
  const struct {
    mode_t mask, mode;
  } cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.mask);
    TempDir dir;
    WriteBytes(dir / "n_bmoc", Deflate("x"));
    {
      Umask mask(c.mask);
      ScriptedQuestion never;
      Decode(dir / "n_bmoc", never);
    }
    EXPECT_EQ(ModeOf(dir / "n"), c.mode);
  }
}

// A link at the output path is a file that exists: it is asked about, and a
// Yes puts a new file in place of the link, leaving what it leads to alone
// and taking nothing from it: a new file's bits under the umask.
TEST(DecodePosix, ALinkAtTheOutputPathIsAskedAboutAndReplacedItself) {
  const struct {
    const char* name;
    bool targetExists, answer;
  } cases[] = {
      {"a link that leads nowhere, No", false, false},
      {"a link that leads nowhere, Yes", false, true},
      {"a link to a file, Yes", true, true},
  };
  Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "n_bmoc", Deflate("new"));
    if (c.targetExists) {
      WriteBytes(dir / "target", "old");
      ASSERT_EQ(chmod((dir / "target").c_str(), 0751), 0);
    }
    ASSERT_EQ(symlink("target", (dir / "n").c_str()), 0);
    ScriptedQuestion question({c.answer});
    EXPECT_EQ(DecodeError(dir / "n_bmoc", question), "");
    EXPECT_EQ(question.asked, 1u);
    EXPECT_EQ(IsLink(dir / "n"), !c.answer);
    if (c.answer) {
      EXPECT_EQ(ReadBytes(dir / "n"), "new");
      EXPECT_EQ(ModeOf(dir / "n"), 0644u);
    }
    EXPECT_EQ(ReadBytes(dir / "target"), c.targetExists ? "old" : "<missing>");
    if (c.targetExists) {
      EXPECT_EQ(ModeOf(dir / "target"), 0751u);
    }
  }
}

// Who replaces what, and what the new file is then: its owner and bits, or
// the create error with the old file kept. Permission bits mark a file
// read-only for the class the process falls in; root stands in every class.
// No set-ID bit reaches the new file; a link another user planted at the
// output path gives it nothing of what the link leads to.
TEST(DecodePosix, AReplacedFileKeepsItsOwnerButNeverASetIdBit) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: needs root to make files of other owners";
  const std::string nobody = std::to_string(kNobody) + ":" + std::to_string(kNobody);
  const struct {
    const char* name;
    bool asNobody;
    bool planted;  // nobody puts a link at the output path to the file made as below
    uid_t uid;
    gid_t gid;
    mode_t mode;
    const char* owner;  // afterwards; nullptr when the create error keeps the old file
    mode_t newMode;
  } cases[] = {
      {"root, another user's set-user-ID file", false, false, kNobody, kNobody, 04755, "65534:65534", 0755},
      {"root, another user's set-group-ID file", false, false, kNobody, 100, 02750, "65534:100", 0750},
      {"root, a link another user planted to root's set-user-ID program", false, true, 0, 0, 04755, "0:0", 0644},
      {"root, a link another user planted to his own file", false, true, kNobody, kNobody, 0600, "0:0", 0644},
      {"root, its own read-only file", false, false, 0, 0, 0444, nullptr, 0},
      {"root, another user's file nobody may write", false, false, kNobody, kNobody, 0500, nullptr, 0},
      {"nobody, root's set-user-ID file it may write", true, false, 0, 0, 04757, "65534:65534", 0757},
      {"nobody, root's set-group-ID file it may write", true, false, 0, 0, 02757, "65534:65534", 0757},
      {"nobody, root's plain file it may write", true, false, 0, 0, 0646, "65534:65534", 0646},
      {"nobody, a link it planted to root's set-user-ID program", true, true, 0, 0, 04755, "65534:65534", 0644},
      {"nobody, its own file only its group may write", true, false, kNobody, kNobody, 0464, nullptr, 0},
      {"nobody, a file its group may not write, though others may", true, false, 0, kNobody, 0646, nullptr, 0},
  };
  Umask mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    WriteBytes(dir / "f_bmoc", Deflate("new"));
    const std::string old = dir / (c.planted ? "target" : "f");
    WriteBytes(old, "old");
    ASSERT_EQ(chown(old.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(old.c_str(), c.mode), 0);
    if (c.planted) {
      ASSERT_EQ(AsNobody([&] {
                  if (symlink(old.c_str(), (dir / "f").c_str()) != 0) throw std::runtime_error("symlink");
                }),
                "");
    }
    ScriptedQuestion yes({true});
    const std::string error =
        c.asNobody ? AsNobody([&] { Decode(dir / "f_bmoc", yes); }) : DecodeError(dir / "f_bmoc", yes);
    if (c.owner) {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(IsLink(dir / "f"));
      EXPECT_EQ(ReadBytes(dir / "f"), "new");
      EXPECT_EQ(Owner(dir / "f"), c.owner);
      EXPECT_EQ(ModeOf(dir / "f"), c.newMode);
    } else {
      EXPECT_EQ(error, About(texts::kCannotCreate, dir / "f"));
    }
    if (!c.owner || c.planted) {
      EXPECT_EQ(ReadBytes(old), "old");
      EXPECT_EQ(Owner(old), std::to_string(c.uid) + ":" + std::to_string(c.gid));
      EXPECT_EQ(ModeOf(old), c.mode);
    }
    EXPECT_EQ(dir.List(), c.planted ? (Names{"f", "f_bmoc", "target"}) : (Names{"f", "f_bmoc"}));
  }
}

volatile std::sig_atomic_t signalled = 0;
void OnSignal(int) { signalled = 1; }

// Asks to stop once the signal came, if told to.
class StopOnSignal : public StopRequest {
 public:
  explicit StopOnSignal(bool stops) : stops_(stops) {}
  bool Requested() override { return stops_ && signalled != 0; }

 private:
  bool stops_;
};

// Whether thread `tid` of this process waits in read().
bool WaitsInRead(long tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  return file >> nr && nr == SYS_read;
}

// A signal that ends a read waiting on a stalled FIFO is a moment to look for
// a stop: with one asked for, the restore ends at once and leaves nothing;
// without, the read goes on and the restore is whole.
TEST(DecodePosix, ASignalDuringAWaitingReadStopsItOnlyIfAStopIsAsked) {
  struct sigaction action {}, old {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // the read ends with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  const std::string content = Sample(300000, true);
  const std::string stream = Deflate(content);
  for (bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "a stop is asked" : "no stop is asked");
    signalled = 0;
    TempDir dir;
    const std::string fifo = dir / "f_bmoc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const long reader = syscall(SYS_gettid);
    const pthread_t readerThread = pthread_self();
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    // Writes part of the stream and signals the reader once it waits for
    // more; then writes the rest, where a stop is asked only if Decode has
    // not returned within five seconds.
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      const size_t part = stream.size() / 2;
      (void)!write(fd, stream.data(), part);
      for (int i = 0; i < 5000 && !WaitsInRead(reader); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pthread_kill(readerThread, SIGUSR1);
      bool gone = false;
      if (stops) {
        std::unique_lock<std::mutex> lock(mutex);
        gone = changed.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
      }
      if (!gone) (void)!write(fd, stream.data() + part, stream.size() - part);
      close(fd);
    });
    StopOnSignal stop(stops);
    NoProgress progress;
    ScriptedQuestion never;
    std::string outcome = "restored";
    try {
      Decode(fifo, never, stop, progress);
    } catch (const Stopped&) {
      outcome = "stopped";
    } catch (const Error& e) {
      outcome = e.what();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      returned = true;
    }
    changed.notify_all();
    writer.join();
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(outcome, stops ? "stopped" : "restored");
    if (stops) {
      EXPECT_EQ(dir.List(), (Names{"f_bmoc"}));
    } else {
      EXPECT_TRUE(ReadBytes(dir / "f") == content);
    }
  }
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace

// A link in a patch set, beside a folder whose name becomes the link's, must
// not lead the set's files out of it; a link on the way to the set, or one
// that stays in it, is the user's own.
TEST(DecodePosix, AWalkedFileStaysBeneathTheFolderGivenLinksFollowed) {
  TempDir dir;
  for (const char* folder : {"outside", "set", "set/lib_bmoc", "set/inner", "set/own_bmoc"}) MakeDirectory(dir / folder);
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "set/lib").c_str()), 0);
  ASSERT_EQ(symlink("inner", (dir / "set/own").c_str()), 0);
  ASSERT_EQ(symlink("set", (dir / "link-to-set").c_str()), 0);
  WriteBytes(dir / "set/lib_bmoc/evil.desktop_bmoc", Deflate("owned"));
  WriteBytes(dir / "set/own_bmoc/fine.dat_bmoc", Deflate("fine"));
  const struct {
    const char* name;
    std::string folder;
    const char* file;
    std::string error;
  } cases[] = {
      {"a link that leads out", dir / "set", "set/lib_bmoc/evil.desktop_bmoc",
       About(texts::kCannotCreate, dir / "set/lib/evil.desktop")},
      {"a link that stays in", dir / "set", "set/own_bmoc/fine.dat_bmoc", ""},
      {"the folder given through a link", dir / "link-to-set", "link-to-set/own_bmoc/fine.dat_bmoc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQuestion yes({true});
    RecordingCounter counter;
    NeverStop stop;
    NoProgress progress;
    std::string error, reason;
    try {
      DecodeFiles(std::vector<ListedFile>{{dir / c.file, c.folder}}, counter, yes, stop, progress);
    } catch (const Error& e) {
      error = e.what();
      reason = e.Reason();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(reason, c.error.empty() ? "" : texts::kLeavesFolder);
  }
  EXPECT_EQ(ListDirectory(dir / "outside"), Names{});
  EXPECT_EQ(ReadBytes(dir / "set/inner/fine.dat"), "fine");
}

// A group larger than the descriptors left: a create that finds none commits
// what waits, and the file is taken again.
TEST(DecodePosix, ACreateWithoutADescriptorLeftCommitsWhatWaitsAndGoesOn) {
#ifdef PENU_SANITIZED
  GTEST_SKIP() << "skipped: the sanitizers look at memory through a pipe, which a process out of descriptors cannot make";
#endif
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 60; ++i) files.push_back(Patch(dir, "f" + std::to_string(i), "content " + std::to_string(i)));
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit few = {24, 24};
    ScriptedQuestion never;
    RecordingCounter counter;
    NeverStop stop;
    NoProgress progress;
    int code = 0;
    try {
      if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(3);
      DecodeFiles(files, counter, never, stop, progress, GroupLimits{256, 1 << 30, std::chrono::hours(1)});
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(ReadBytes(dir / ("f" + std::to_string(i))), "content " + std::to_string(i));
}
