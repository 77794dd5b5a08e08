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

 protected:
  void HandleMessage(win::Message& message) override;

 private:
  void DecodeList(const std::vector<std::string>& files);
};

extern TForm1* Form1;
