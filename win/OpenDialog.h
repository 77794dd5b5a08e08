#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win {

// The system's Open dialog: several files at once, the read-only box
// hidden, resizable.
class OpenDialog {
 public:
  // "Name|pattern|Name|pattern", UTF-8; the first entry is selected.
  std::string Filter;

  // Shows the dialog modal to `owner`. True if files were chosen; they are
  // then in Files(), as full paths in the dialog's order.
  bool Execute(HWND owner);
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::vector<std::string> files_;
};

}  // namespace win
