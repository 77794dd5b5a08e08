// The Windows flush's decisions with the system calls scripted: the write-out
// without the disk's flush that Windows 8 and later have and Wine has not,
// one full flush a volume, and the fallbacks.
#include "file/Flush_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// One file: its answers, and the calls it saw, noted in a log shared by the
// files of a group.
class ScriptedFile : public FlushCalls {
 public:
  ScriptedFile(std::string& log, char name, unsigned long writeOut, unsigned long flush, unsigned long volume)
      : log_(log), name_(name), writeOut_(writeOut), flush_(flush), volume_(volume) {}
  unsigned long WriteOut() override {
    Note("w");
    return writeOut_;
  }
  unsigned long Flush() override {
    Note("F");
    return flush_;
  }
  unsigned long Volume(unsigned long& serial) override {
    serial = volume_;
    return volume_ == 0 ? ERROR_INVALID_HANDLE : 0;
  }

 private:
  void Note(const char* call) { log_ += std::string(call) + name_ + " "; }
  std::string& log_;
  char name_;
  unsigned long writeOut_, flush_, volume_;
};

struct File {
  unsigned long writeOut, flush, volume;  // volume 0: cannot be told
};

struct Case {
  const char* name;
  std::vector<File> files;
  std::string calls;                 // the calls made, in order
  std::vector<unsigned long> errors;  // each file's answer, the first step's or else the second's
};

// Every file through the first step, then each through the second in turn,
// as a group is committed.
void Try(const Case& c) {
  SCOPED_TRACE(c.name);
  std::string log;
  std::vector<ScriptedFile> files;
  for (size_t i = 0; i < c.files.size(); ++i) {
    files.emplace_back(log, static_cast<char>('a' + i), c.files[i].writeOut, c.files[i].flush, c.files[i].volume);
  }
  std::vector<bool> deferred(files.size());
  std::vector<unsigned long> errors(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    bool d = false;
    errors[i] = StartFlush(files[i], d);
    deferred[i] = d;
    EXPECT_FALSE(d && errors[i] != 0) << "deferred a failed file";
  }
  std::vector<unsigned long> flushed;
  for (size_t i = 0; i < files.size(); ++i) {
    if (errors[i] == 0) errors[i] = FinishFlush(files[i], deferred[i], flushed);
  }
  EXPECT_EQ(log, c.calls);
  EXPECT_EQ(errors, c.errors);
}

const unsigned long kNone = ERROR_PROC_NOT_FOUND;

TEST(FlushWin, OneFullFlushAVolumeWhereTheSystemCanWriteOut) {
  const Case cases[] = {
      {"Windows 8: one volume", {{0, 0, 7}, {0, 0, 7}, {0, 0, 7}}, "wa wb wc Fa ", {0, 0, 0}},
      {"two volumes", {{0, 0, 7}, {0, 0, 9}, {0, 0, 7}, {0, 0, 9}}, "wa wb wc wd Fa Fb ", {0, 0, 0, 0}},
      {"a volume that cannot be told shares no flush", {{0, 0, 0}, {0, 0, 0}}, "wa wb Fa Fb ", {0, 0}},
      {"a failed volume flush fails its file, and the volume is not counted flushed",
       {{0, ERROR_IO_DEVICE, 7}, {0, 0, 7}},
       "wa wb Fa Fb ",
       {ERROR_IO_DEVICE, 0}},
  };
  for (const Case& c : cases) Try(c);
}

TEST(FlushWin, EachFileInFullWhereItCannot) {
  const Case cases[] = {
      {"Windows 7 and Wine", {{kNone, 0, 7}, {kNone, 0, 7}}, "wa Fa wb Fb ", {0, 0}},
      {"a volume that refuses the write-out", {{ERROR_INVALID_PARAMETER, 0, 7}, {0, 0, 9}}, "wa Fa wb Fb ", {0, 0}},
      {"a full flush that fails", {{kNone, ERROR_DISK_FULL, 7}}, "wa Fa ", {ERROR_DISK_FULL}},
      {"a write-out that fails is said, not flushed again",
       {{ERROR_DISK_FULL, 0, 7}, {0, 0, 7}},
       "wa wb Fb ",
       {ERROR_DISK_FULL, 0}},
  };
  for (const Case& c : cases) Try(c);
}

}  // namespace

namespace {

// Once a group's files are renamed, one full flush a volume commits its log,
// and with it the renames; a volume that cannot be told is flushed file by file.
TEST(FlushWin, TheRenamesAreFlushedOnceAVolume) {
  std::string log;
  std::vector<ScriptedFile> files;
  for (unsigned long volume : {7ul, 7ul, 9ul, 0ul, 0ul}) files.emplace_back(log, 'a' + files.size(), 0, 0, volume);
  ScriptedFile failing(log, 'f', 0, ERROR_IO_DEVICE, 3);
  std::vector<unsigned long> flushed, errors;
  for (ScriptedFile& file : files) errors.push_back(FlushRenames(file, flushed));
  errors.push_back(FlushRenames(failing, flushed));
  EXPECT_EQ(log, "Fa Fc Fd Fe Ff ");
  EXPECT_EQ(errors, (std::vector<unsigned long>{0, 0, 0, 0, 0, ERROR_IO_DEVICE}));
}

}  // namespace
