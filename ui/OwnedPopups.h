// Owned pop-ups (the camera settings dialogs of a sensor window) stay above the window that owns them.
//
// The platform promises this, but under Wine an activation of the owner (a click on one of its tabs) stacks the
// owner above its own open dialogs a moment later, without a message to either window, and they lie buried under
// it with no way to reach them but moving the window. So the owner checks again and again (its timer step) and
// after every change of its place in the stacking order; where the platform keeps its promise nothing is to do.
//
// Thread: the thread that owns the owner window.
#pragma once

#include <windows.h>

#include <vector>

// Whether `window` lies above `other` in the stacking order of their siblings.
bool IsAbove(HWND window, HWND other);

// Moves each visible window of `popups` that lies below `owner` to just above it, keeping their order among
// themselves, without activating any of them. A hidden one is left where it is.
void KeepPopupsAbove(HWND owner, const std::vector<HWND>& popups);
