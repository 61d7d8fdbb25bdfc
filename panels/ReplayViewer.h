// Tab "Replay" (dialog 147) of a replayed sensor's window: the run's name, the timeline with the session's markers as
// its ticks, the frame shown with its number and moment, play/pause and one-frame steps, the speed, a frame number to
// go to, the markers to go to, and what a refused command or a mistyped number makes it say. What it does is
// ReplayPlayer's (ReplayPlayer.h); the dialog moves its display to the controls and its controls' clicks to it.
//
// Thread: the sensor window thread. The window refreshes it at every timer step and hands it its transport keys.
#pragma once

#include "panels/ReplayPlayer.h"
#include "runtime/Playback.h"
#include "ui/NuiViewer.h"

class ReplayViewer final : public NuiViewer {
public:
    // Takes a reference of its own to the transport.
    ReplayViewer(NuiViewer* parent, runtime::Playback* transport) : NuiViewer(parent), player(transport) {}

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // Reads the transport's position and shows what changed.
    void Refresh();
    // A key pressed in the sensor window: true when it was a transport key, which it then acts on.
    bool Key(unsigned virtualKey);
    // Standing still: the image views' badges say so.
    bool Paused() const { return player.Display().paused; }

private:
    void Initialise(HWND window);
    void ShowDisplay(const panels::ReplayDisplay& display, bool force);
    void ShowMessage();
    void OnCommand(int control, int notification);
    void OnTimeline(int request);

    panels::ReplayPlayer player;
    panels::ReplayDisplay shown;
    std::u16string shownMessage;
    // The user holds the timeline's thumb: its place is the user's until it is let go.
    bool dragging = false;
};
