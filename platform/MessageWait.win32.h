// Waits for kernel handles on a thread that owns windows, without leaving them unanswered: the thread goes on
// handling its messages, sent and posted, as its message loop would, so it keeps painting and answering, and no
// thread that sends to it while it waits can deadlock against it.
//
// A message handled meanwhile may re-enter the caller; the caller must allow for that.
#pragma once

#include <windows.h>

#include <vector>

namespace platform {

// Returns once the handle is signalled. A quit message that comes meanwhile is posted again for the message loop.
void WaitHandlingMessages(HANDLE handle);
// The same for every handle, however many.
void WaitForAllHandlingMessages(const std::vector<HANDLE>& handles);

}  // namespace platform
