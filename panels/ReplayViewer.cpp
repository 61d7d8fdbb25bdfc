// Thread: the sensor window thread.
#include "panels/ReplayViewer.h"

#include "formats/Text.h"
#include "resources/resource.h"

#include <commctrl.h>

namespace {

void SetLabel(HWND dialog, int id, const std::u16string& text)
{
    ::SetDlgItemTextW(dialog, id, reinterpret_cast<const wchar_t*>(text.c_str()));
}

// The pointer is valid only as long as the string. A temporary lasts to the end of the full
// expression, which is enough for SendMessageW, since it returns only after the message is
// handled.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

int ReplayViewer::DialogId() { return IDD_REPLAY_PANEL; }

INT_PTR ReplayViewer::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: Initialise(window); break;
    case WM_HSCROLL:
        // A trackbar sends its own handle in lParam; a window's standard scroll bar sends 0.
        if (lParam != 0 && reinterpret_cast<HWND>(lParam) == ::GetDlgItem(window, IDC_REPLAY_TIMELINE)) {
            OnTimeline(LOWORD(wParam));
        }
        break;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); break;
    default: break;
    }
    return 0;
}

void ReplayViewer::Initialise(HWND window)
{
    // The base stores the handle only once the dialog exists; the controls are filled before that.
    dialogWindow = window;
    SetLabel(window, IDC_REPLAY_RUN, u"Run: " + player.RunName());
    HWND speeds = ::GetDlgItem(window, IDC_REPLAY_SPEED);
    // Added in the order of kReplaySpeeds, because the list's selection index is used directly as
    // the speed choice, both in ShowDisplay and in ChooseSpeed.
    for (const double speed : panels::kReplaySpeeds) {
        ::SendMessageW(speeds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(panels::SpeedText(speed))));
    }
    ::SendDlgItemMessageW(window, IDC_REPLAY_GOTO, EM_SETLIMITTEXT, 10, 0);
    // The timeline's range first: a marker's tick must lie inside it.
    player.Refresh();
    // Forced, because shown still holds its defaults: a value equal to its default, such as place
    // 0, would otherwise never be sent to its control.
    ShowDisplay(player.Display(), true);

    // Comes after the refresh above, since the markers are read against the timeline in the
    // player's position.
    player.LoadMarkers();
    const panels::RunMarkers& markers = player.Markers();
    HWND list = ::GetDlgItem(window, IDC_REPLAY_MARKERS);
    HWND timeline = ::GetDlgItem(window, IDC_REPLAY_TIMELINE);
    // List entries keep the order of the markers, so that a selection index can go straight to
    // SeekToMarker. Ticks use timeline places: a marker at frame 120 gets its tick at 119.
    for (const panels::ReplayMarker& marker : markers.markers) {
        const std::u16string entry = panels::RunTimeText(marker.frame.timeMs) + u"  " + Utf16FromUtf8(marker.text);
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry)));
        ::SendMessageW(timeline, TBM_SETTIC, 0, static_cast<LPARAM>(marker.frame.frame) - 1);
    }
    ::EnableWindow(list, markers.markers.empty() ? FALSE : TRUE);
    const std::size_t count = markers.markers.size();
    if (count > 0) {
        SetLabel(window, IDC_REPLAY_MARKERS_LABEL,
                 count == 1 ? std::u16string(u"1 marker") : Utf16FromUtf8(std::to_string(count)) + u" markers");
    }
    // This entry stands for no marker, so OnCommand checks that there are markers before it takes
    // a selection as an index.
    if (markers.markers.empty()) {
        const std::u16string none = markers.file.empty() ? u"(no Markers.csv for this run)" : u"(no markers)";
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(none)));
        ::SendMessageW(list, CB_SETCURSEL, 0, 0);
    }
    // Already needed here, as loading the markers may have left a problem to show.
    ShowMessage();
}

void ReplayViewer::Refresh()
{
    // Timer steps may come before the dialog exists; the player is then not read, so no change is
    // used up unseen.
    if (!dialogWindow) return;
    if (player.Refresh()) ShowDisplay(player.Display(), false);
}

bool ReplayViewer::Key(unsigned virtualKey)
{
    if (!player.Key(panels::TransportKeyOf(virtualKey))) return false;
    // The command has already refreshed the player's display, so the next timer step may find no
    // change. It has to be shown here.
    ShowDisplay(player.Display(), false);
    ShowMessage();
    return true;
}

// Only what changed is set, so that a replay standing still costs no repaint.
void ReplayViewer::ShowDisplay(const panels::ReplayDisplay& display, bool force)
{
    if (!dialogWindow) return;
    if (force || display.frame != shown.frame) SetLabel(dialogWindow, IDC_REPLAY_FRAME, display.frame);
    if (force || display.time != shown.time) SetLabel(dialogWindow, IDC_REPLAY_TIME, display.time);
    if (force || display.state != shown.state) SetLabel(dialogWindow, IDC_REPLAY_STATE, display.state);
    if (force || display.playButton != shown.playButton) SetLabel(dialogWindow, IDC_REPLAY_PLAY, display.playButton);
    HWND timeline = ::GetDlgItem(dialogWindow, IDC_REPLAY_TIMELINE);
    // The range is set before the place, because a trackbar limits a new position to its current
    // range.
    if (force || display.timelineLast != shown.timelineLast) {
        ::SendMessageW(timeline, TBM_SETRANGEMIN, FALSE, 0);
        ::SendMessageW(timeline, TBM_SETRANGEMAX, TRUE, display.timelineLast);
        ::SendMessageW(timeline, TBM_SETPAGESIZE, 0, 30);
    }
    // During a drag the thumb is left to the user; the texts above still follow the replay.
    if (!dragging && (force || display.timelinePlace != shown.timelinePlace)) {
        ::SendMessageW(timeline, TBM_SETPOS, TRUE, display.timelinePlace);
    }
    // A choice of -1 clears the selection, which fits a speed that is not in the list.
    if (force || display.speedChoice != shown.speedChoice) {
        ::SendDlgItemMessageW(dialogWindow, IDC_REPLAY_SPEED, CB_SETCURSEL, static_cast<WPARAM>(display.speedChoice), 0);
    }
    shown = display;
}

void ReplayViewer::ShowMessage()
{
    const panels::RunMarkers& markers = player.Markers();
    // A refusal of the last command first; else what keeps markers off the timeline.
    const std::u16string text = !player.Message().empty() ? player.Message() : Utf16FromUtf8(markers.problem);
    // An empty text is compared as well, so a command that succeeds wipes the old refusal from the
    // label.
    if (text == shownMessage) return;
    shownMessage = text;
    SetLabel(dialogWindow, IDC_REPLAY_MESSAGE, text);
}

void ReplayViewer::OnCommand(int control, int notification)
{
    switch (control) {
    case IDC_REPLAY_PLAY:
        if (notification == BN_CLICKED) player.PlayOrPause();
        break;
    case IDC_REPLAY_BACK:
        if (notification == BN_CLICKED) player.Step(-1);
        break;
    case IDC_REPLAY_FORWARD:
        if (notification == BN_CLICKED) player.Step(1);
        break;
    case IDC_REPLAY_GO:
        if (notification == BN_CLICKED) {
            // Room for the ten characters the edit box accepts and the terminating zero.
            wchar_t typed[16] = {};
            ::GetDlgItemTextW(dialogWindow, IDC_REPLAY_GOTO, typed, 16);
            player.SeekToTypedFrameNumber(reinterpret_cast<const char16_t*>(typed));
        }
        break;
    case IDC_REPLAY_SPEED:
        if (notification == CBN_SELCHANGE) {
            // Without a selection the control answers -1, which ChooseSpeed ignores.
            player.ChooseSpeed(static_cast<int>(::SendDlgItemMessageW(dialogWindow, IDC_REPLAY_SPEED, CB_GETCURSEL, 0, 0)));
        }
        break;
    case IDC_REPLAY_MARKERS:
        if (notification == CBN_SELCHANGE && !player.Markers().markers.empty()) {
            const LRESULT chosen = ::SendDlgItemMessageW(dialogWindow, IDC_REPLAY_MARKERS, CB_GETCURSEL, 0, 0);
            if (chosen >= 0) player.SeekToMarker(static_cast<std::size_t>(chosen));
        }
        break;
    // Other controls leave the tab alone; the cases above all go on to show the player's new
    // display and message.
    default: return;
    }
    ShowDisplay(player.Display(), false);
    ShowMessage();
}

void ReplayViewer::OnTimeline(int request)
{
    // While the thumb is held each place it passes is sought, so the views follow it; letting go ends the drag.
    if (request == TB_THUMBTRACK) dragging = true;
    // Ending a track does not seek: the requests before it have already done so.
    if (request == TB_ENDTRACK) {
        dragging = false;
        return;
    }
    // The place shown follows every seek at once, so a place sought already is not sought again (which would deliver
    // its frame twice).
    const auto place = static_cast<int>(::SendDlgItemMessageW(dialogWindow, IDC_REPLAY_TIMELINE, TBM_GETPOS, 0, 0));
    // With place 119 shown, a request that leaves the thumb at 119 does nothing, while 120 seeks
    // to frame 121. Keyboard and page moves take this path too.
    if (place != player.Display().timelinePlace) player.SeekToPlace(place);
    ShowDisplay(player.Display(), false);
    ShowMessage();
}
