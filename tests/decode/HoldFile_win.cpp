// hold-file PATH MILLISECONDS EVENT: holds PATH open sharing nothing, as a
// virus scanner or a backup tool may, for MILLISECONDS, and sets the named
// event EVENT as soon as it holds it. Exits 1 if PATH cannot be opened.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
  if (held) SetEvent(held);
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
