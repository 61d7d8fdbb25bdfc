// Thread: the thread that owns the owner window (see OwnedPopups.h).
#include "ui/OwnedPopups.h"

#include <algorithm>

bool IsAbove(HWND window, HWND other)
{
    // Upwards from `other`: an owner is mostly at or near the top, so this is a step or two.
    for (HWND above = ::GetWindow(other, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) {
        if (above == window) return true;
    }
    return false;
}

void KeepPopupsAbove(HWND owner, const std::vector<HWND>& popups)
{
    if (!owner) return;
    std::vector<HWND> buried;
    for (HWND popup : popups) {
        if (popup && ::IsWindowVisible(popup) && !IsAbove(popup, owner)) buried.push_back(popup);
    }
    if (buried.empty()) return;
    // Highest first; each goes directly above the owner, so the lowest, placed last, ends up next to it.
    std::sort(buried.begin(), buried.end(), [](HWND a, HWND b) { return IsAbove(a, b); });
    for (HWND popup : buried) {
        HWND insertAfter = ::GetWindow(owner, GW_HWNDPREV);
        ::SetWindowPos(popup, insertAfter ? insertAfter : HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}
