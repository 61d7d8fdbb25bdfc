// Thread: the thread that owns the owner window (see OwnedPopups.h).
#include "ui/OwnedPopups.h"

#include <algorithm>
#include <utility>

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
    std::vector<std::pair<int, HWND>> buried;
    for (HWND popup : popups) {
        if (popup && ::IsWindowVisible(popup) && !IsAbove(popup, owner)) buried.emplace_back(0, popup);
    }
    if (buried.empty()) return;
    // Highest first; each goes directly above the owner, so the lowest, placed last, ends up next to it. The order
    // is read once (how many of the others lie above each), since other threads may restack windows meanwhile.
    for (auto& entry : buried) {
        for (const auto& other : buried) {
            if (other.second != entry.second && IsAbove(other.second, entry.second)) ++entry.first;
        }
    }
    std::stable_sort(buried.begin(), buried.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : buried) {
        HWND popup = entry.second;
        HWND insertAfter = ::GetWindow(owner, GW_HWNDPREV);
        ::SetWindowPos(popup, insertAfter ? insertAfter : HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}
