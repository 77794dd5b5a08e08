/*
 * Writes a whole buffer to a Windows HANDLE in pieces of at most 1 GiB, advancing by what each
 * WriteFile call reports.
 */
#include "base/WriteAll.h"

#include <windows.h>

bool WriteAll(std::intptr_t handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile counts in 32 bits.
    const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    // A call that succeeds but writes zero bytes also ends the loop, which would otherwise never
    // finish.
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), p, piece, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}
