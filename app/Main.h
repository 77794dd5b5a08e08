#pragma once

#include <string>
#include <vector>

#include "win/Controls.h"
#include "win/OpenDialog.h"

// penu's one window: drop files on it, or open them, and each list of files
// is restored as one batch with the counter showing its progress.
class TForm1 : public win::Form {
 public:
  TForm1();

  win::Panel Panel1;
  win::Label lblCount;
  win::Button btnSelect;
  win::OpenDialog od;

  void FormCreate();
  void WMDropFiles(win::Message& Msg);
  void btnSelectClick();
  // Files given to penu.exe (names of the code page, AnsiArguments): taken
  // once the window shows, as one list dropped on it.
  void OpenArguments(const std::vector<std::string>& arguments);
  void WMOpenArguments(win::Message& Msg);

 protected:
  void HandleMessage(win::Message& message) override;

 private:
  // Restores `files` (a folder standing for the patch files under it) as
  // one batch; one started during a restore waits for it to end.
  void DecodeList(std::vector<std::string> files);

  std::vector<std::string> arguments_;
};

extern TForm1* Form1;
