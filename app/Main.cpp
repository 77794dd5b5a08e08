#include "app/Main.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/Ansi.h"
#include "base/Ansi_win.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/DecodeFiles.h"
#include "decode/PatchFiles.h"
#include "file/File.h"
#include "win/Application.h"

TForm1* Form1 = nullptr;

namespace {

// The form's own message: the files of the command line are to be taken.
constexpr UINT kOpenArguments = WM_APP + 1;

// The question is a plain box without an owner, so the window stays usable
// while it is open, and a drop in that time runs its own batch. It comes
// beside the window, so that the counter, which tells which file it is
// about, stays in sight. Only Yes replaces: the box returns 0 when it fails,
// and when the program ends while it is open, which stops every batch.
class MessageBoxQuestion : public OverwriteQuestion {
 public:
  explicit MessageBoxQuestion(HWND window) : window_(window) {}
  bool Ask(const std::string& fileName, const std::string& outputPath) override {
    if (win::App.Terminated()) throw Stopped();
    // A name without the marker would be replaced by its own restored
    // bytes: Enter keeps the patch.
    const UINT defaultButton = fileName == outputPath ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    const int answer =
        win::App.ShowBox(texts::kOverwriteText, texts::kOverwriteCaption, MB_YESNO | defaultButton, window_);
    if (win::App.Terminated()) throw Stopped();
    return answer == IDYES;
  }

 private:
  HWND window_;
};

// Closing the window, or the end of the session, stops every batch.
class ApplicationStop : public StopRequest {
 public:
  bool Requested() override { return win::App.Terminated(); }
};

// The window's messages move while a batch works: it is painted, answers
// Windows, and can be closed.
class MessagePump : public KeepAlive {
 public:
  void Pump() override { win::App.ProcessMessages(); }
};

// The counter on the label, and on the taskbar button the files done and
// the share of the one being read, until the batch ends. Files are counted
// as their group is put in place, so the button also goes by the files read
// meanwhile, and never back.
class WindowCounter : public Counter, public Progress {
 public:
  WindowCounter(TForm1& form, size_t total) : form_(form), total_(total) {}
  ~WindowCounter() override { form_.ClearProgress(); }
  WindowCounter(const WindowCounter&) = delete;
  WindowCounter& operator=(const WindowCounter&) = delete;

  void Set(size_t done, size_t total) override {
    form_.lblCount.SetCaption(CounterText(done, total));
    done_ = done;
    Show(done_ * kPerFile);
  }
  void Advance(const std::string& fileName, std::uint64_t bytesRead, std::uint64_t inputSize) override {
    // A new name, or a count that starts again, is the next file's.
    if (reading_ < 0 || fileName != name_ || bytesRead < read_) ++reading_;
    name_ = fileName;
    read_ = bytesRead;
    const std::uint64_t part = inputSize ? std::min(bytesRead, inputSize) * kPerFile / inputSize : 0;
    Show(std::max(done_, static_cast<std::uint64_t>(reading_)) * kPerFile + part);
  }

 private:
  void Show(std::uint64_t value) {
    shown_ = std::max(shown_, value);
    form_.ShowProgress(shown_, total_ * kPerFile);
  }

  static constexpr std::uint64_t kPerFile = 1000;
  TForm1& form_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  // The file being read, counted from 0 as files begin to be read.
  std::int64_t reading_ = -1;
  std::string name_;
  std::uint64_t read_ = 0;
  std::uint64_t shown_ = 0;
};

// Releases a shell drop however the batch over it ends.
class DropRelease {
 public:
  explicit DropRelease(HDROP drop) : drop_(drop) {}
  ~DropRelease() { DragFinish(drop_); }
  DropRelease(const DropRelease&) = delete;
  DropRelease& operator=(const DropRelease&) = delete;

 private:
  HDROP drop_;
};

// Whether `drop` is a block of this process that holds a whole list of names:
// under Wine's virtual desktop the desktop's own process makes the drop and
// posts its handle, which means nothing here, and DragQueryFileW reads as far
// as the list it trusts goes.
bool Readable(HDROP drop) {
  const SIZE_T size = GlobalSize(drop);
  if (size < sizeof(DROPFILES)) return false;
  const auto* files = static_cast<const DROPFILES*>(GlobalLock(drop));
  if (!files) return false;
  bool whole = false;
  if (files->pFiles >= sizeof(DROPFILES) && files->pFiles < size) {
    // The names end in an empty one inside the block.
    const size_t unit = files->fWide ? sizeof(wchar_t) : 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(files);
    bool nameStarts = true;
    for (size_t at = files->pFiles; at + unit <= size && !whole; at += unit) {
      const bool nul = bytes[at] == 0 && bytes[at + unit - 1] == 0;
      whole = nul && nameStarts;
      nameStarts = nul;
    }
  }
  GlobalUnlock(drop);
  return whole;
}

}  // namespace

TForm1::TForm1()
    : win::Form("TForm1", texts::kTitle, 126, 56,
                {"ＭＳ Ｐゴシック", 12, SHIFTJIS_CHARSET, std::string(texts::kDropHere) + texts::kOpen}) {
  // Created in tab order: the button first, then the panel.
  btnSelect.Create(*this, {64, 32, 57, 20}, texts::kOpen);
  btnSelect.OnClick = [this] { btnSelectClick(); };
  Panel1.Create(*this, {4, 4, 117, 25}, texts::kDropHere);
  // A wide count takes the room left of the label up to the panel's edge,
  // condensed: folders of patches hold thousands of files.
  lblCount.Create(*this, {8, 36, 49, 12}, CounterText(0, 0), 4, CounterText(100000, 100000));
  od.Filter = texts::kFilter;
  FormCreate();
}

void TForm1::FormCreate() {
  DragAcceptFiles(Handle(), TRUE);
  // Run as administrator, the window would lose Explorer's drops to UIPI.
  LetShellDropsThrough();
}

void TForm1::HandleMessage(win::Message& message) {
  if (message.msg == WM_DROPFILES) {
    WMDropFiles(message);
    return;
  }
  if (message.msg == kOpenArguments) {
    WMOpenArguments(message);
    return;
  }
  win::Form::HandleMessage(message);
}

void TForm1::WMDropFiles(win::Message& Msg) {
  const HDROP drop = reinterpret_cast<HDROP>(Msg.wParam);
  Msg.result = 0;
  if (!Readable(drop)) {
    // Ours to release only where it is a block of this process.
    if (GlobalSize(drop)) DragFinish(drop);
    return;
  }
  DropRelease release(drop);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::string> files;
  files.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    // Asked for its length first: a name may pass MAX_PATH bytes long in the
    // code page, and a cut name names another file. Taken in UTF-16, as the
    // shell holds it, so that it crosses exactly or not at all.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), length + 1));
    files.push_back(AnsiPath(name));
  }
  DecodeList(files);
  Msg.result = 0;
}

void TForm1::btnSelectClick() {
  // A click during a restore opens the dialog once the batch has ended.
  win::App.RunTask([this] {
    if (!od.Execute(Handle())) return;
    // A copy: the dialog used again while this batch asks refills its list.
    DecodeList(od.Files());
  });
}

void TForm1::OpenArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return;
  arguments_ = arguments;
  // Handled by the message loop, so after the window has shown.
  PostMessageA(Handle(), kOpenArguments, 0, 0);
}

void TForm1::WMOpenArguments(win::Message& Msg) {
  std::vector<std::string> files;
  // Full, as a drop delivers them, so that a message names the file in full.
  for (const std::string& argument : arguments_) files.push_back(FullName(argument));
  arguments_.clear();
  DecodeList(std::move(files));
  Msg.result = 0;
}

void TForm1::DecodeList(std::vector<std::string> files) {
  win::App.RunTask([this, given = std::move(files)] {
    if (win::App.Terminated()) return;
    std::vector<ListedFile> files;
    for (const std::string& name : given) {
      if (Probe(name) == Entry::Directory) {
        AddPatchFiles(name, files);
      } else {
        files.push_back({name, {}});
      }
    }
    WindowCounter counter(*this, files.size());
    MessageBoxQuestion question(Handle());
    ApplicationStop stop;
    MessagePump pump;
    DecodeFiles(files, counter, question, stop, pump, counter);
  });
}
