// The program's entry: one window, and its message loop until it is closed.
// Files given on the command line (dropped on the icon, Send To) are its
// first list.
#include <windows.h>

#include "app/Main.h"
#include "base/Ansi_win.h"
#include "base/Texts.h"
#include "win/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  win::App.Initialize();
  win::App.SetTitle(texts::kTitle);
  win::App.SetOutOfMemoryText(texts::kOutOfMemory);
  win::App.CreateForm(Form1);
  if (Form1) Form1->OpenArguments(AnsiArguments());
  return win::App.Run();
}
