#include "app/Main.h"

#include <shellapi.h>

#include "base/Ansi.h"
#include "base/Ansi_win.h"
#include "base/Error.h"
#include "base/Texts.h"
#include "decode/DecodeFiles.h"
#include "win/Application.h"

TForm1* Form1 = nullptr;

namespace {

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

// Closing the window stops the batch between files and pieces of input too.
class ApplicationStop : public StopRequest {
 public:
  bool Requested() override { return win::App.Terminated(); }
};

class LabelCounter : public Counter {
 public:
  explicit LabelCounter(win::Label& label) : label_(label) {}
  void SetText(const std::string& text) override { label_.SetCaption(text); }

 private:
  win::Label& label_;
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

}  // namespace

TForm1::TForm1()
    : win::Form("TForm1", texts::kTitle, 126, 56, {"ＭＳ Ｐゴシック", 12, SHIFTJIS_CHARSET}) {
  // Created in tab order: the button first, then the panel.
  btnSelect.Create(*this, {64, 32, 57, 20}, texts::kOpen);
  btnSelect.OnClick = [this] { btnSelectClick(); };
  Panel1.Create(*this, {4, 4, 117, 25}, texts::kDropHere);
  lblCount.Create(*this, {8, 36, 49, 12}, "0/0");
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
  win::Form::HandleMessage(message);
}

void TForm1::WMDropFiles(win::Message& Msg) {
  const HDROP drop = reinterpret_cast<HDROP>(Msg.wParam);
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
  if (!od.Execute(Handle())) return;
  // A copy: the dialog used again while this batch asks refills its list.
  const std::vector<std::string> files = od.Files();
  DecodeList(files);
}

void TForm1::DecodeList(const std::vector<std::string>& files) {
  if (win::App.Terminated()) return;
  LabelCounter counter(lblCount);
  MessageBoxQuestion question(Handle());
  ApplicationStop stop;
  NoProgress progress;
  DecodeFiles(files, counter, question, stop, progress);
}
