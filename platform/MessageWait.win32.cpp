#include "platform/MessageWait.win32.h"

namespace platform {

void WaitHandlingMessages(HANDLE handle)
{
    bool quit = false;
    WPARAM quitCode = 0;
    while (::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) {
        const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0) break;
        if (result != WAIT_OBJECT_0 + 1) {
            // The wait itself failed: wait without the messages rather than spin.
            ::WaitForSingleObject(handle, INFINITE);
            break;
        }
        // What is queued now, then the handle again: a steady stream of messages cannot hold the wait up.
        MSG message;
        for (int pending = 0; pending < 64 && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++pending) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

void WaitForAllHandlingMessages(const std::vector<HANDLE>& handles)
{
    // One handle after the other: a wait for all of them at once would be limited to 63 handles beside the
    // message queue, and a wait for all that also watches the queue returns only when a message comes as well.
    for (HANDLE handle : handles) WaitHandlingMessages(handle);
}

}  // namespace platform
