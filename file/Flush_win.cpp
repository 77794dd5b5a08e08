#include "file/Flush_win.h"

#include <windows.h>

#include <algorithm>

namespace {

// What a system or a volume without the write-out answers (a FAT volume or
// a share may refuse it).
bool Unavailable(unsigned long error) {
  return error == ERROR_PROC_NOT_FOUND || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

unsigned long StartFlush(FlushCalls& calls, bool& deferred) {
  deferred = false;
  const unsigned long error = calls.WriteOut();
  if (error == 0) {
    deferred = true;
    return 0;
  }
  // A write that failed (a full disk) is said; a flush would meet it again.
  return Unavailable(error) ? calls.Flush() : error;
}

unsigned long FinishFlush(FlushCalls& calls, bool deferred, std::vector<unsigned long>& flushed) {
  if (!deferred) return 0;
  unsigned long serial = 0;
  // A volume that cannot be told apart shares no flush.
  if (calls.Volume(serial) != 0) return calls.Flush();
  if (std::find(flushed.begin(), flushed.end(), serial) != flushed.end()) return 0;
  const unsigned long error = calls.Flush();
  if (error == 0) flushed.push_back(serial);
  return error;
}

unsigned long FlushRenames(FlushCalls& calls, std::vector<unsigned long>& flushed) {
  return FinishFlush(calls, true, flushed);
}
