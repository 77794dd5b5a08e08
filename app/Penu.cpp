// The program's entry: one window, and its message loop until it is closed.
// Files given on the command line (dropped on the icon, Send To) are its
// first list.
#include <windows.h>

#include <string>
#include <vector>

#include "app/Main.h"
#include "base/Ansi_win.h"
#include "base/Texts.h"
#include "win/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  win::App.Initialize();
  win::App.SetTitle(texts::kTitle);
  win::App.SetOutOfMemoryText(texts::kOutOfMemory);
  win::App.CreateForm(Form1);
  if (Form1) {
    std::vector<std::string> files;
    for (const AnsiArgument& argument : AnsiArguments()) files.push_back(argument.text);
    Form1->OpenArguments(files);
  }
  return win::App.Run();
}
