// Thread: the sensor window thread.
#include "panels/CameraSettingsViewer.h"

#include "panels/CameraSettingsLogic.h"
#include "resources/resource.h"

#include <commctrl.h>

namespace {

// The dialog's controls as the settings logic sees them.
class DialogControlsWin32 final : public panels::DialogControls {
public:
    // Built on the stack for a single call with the dialog's current window handle, so no window
    // handle outlives the handler that made it. The viewer is kept as a reference because hiding
    // belongs to it, not to the bare window.
    DialogControlsWin32(HWND dialog, NuiViewer& viewer) : dialog(dialog), viewer(viewer) {}

    // MAKELPARAM packs both ends into 16 bits each, which the sliders' range of 0 to 100 fits.
    void SetSliderRange(int sliderId, int minimum, int maximum) override
    {
        ::SendDlgItemMessageW(dialog, sliderId, TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
    }
    void SetSliderPosition(int sliderId, int position) override
    {
        // The trackbar keeps the position within its range.
        ::SendDlgItemMessageW(dialog, sliderId, TBM_SETPOS, TRUE, position);
    }
    int SliderPosition(int sliderId) override
    {
        return static_cast<int>(::SendDlgItemMessageW(dialog, sliderId, TBM_GETPOS, 0, 0));
    }
    void CheckRadio(int first, int last, int checkedId) override { ::CheckRadioButton(dialog, first, last, checkedId); }
    // Only the fully checked state counts; an unchecked or indeterminate button reads as false.
    bool IsChecked(int buttonId) override { return ::IsDlgButtonChecked(dialog, buttonId) == BST_CHECKED; }
    void Enable(int controlId, bool enabled) override
    {
        ::EnableWindow(::GetDlgItem(dialog, controlId), enabled ? TRUE : FALSE);
    }
    void Hide() override { viewer.Hide(); }

private:
    HWND dialog;
    NuiViewer& viewer;
};

}  // namespace

// Only swaps the reference: the controls keep showing what they showed before until ShowValues
// runs.
void CameraSettingsViewer::SetCameraSettings(runtime::CameraSettings* settings)
{
    cameraSettings = runtime::CameraSettingsReference(settings);
}

void CameraSettingsViewer::Show()
{
    // Before the dialog's window exists there is nothing to place or show.
    if (!dialogWindow) return;
    // Without a parent viewer, the owner Windows keeps for the pop-up serves as the anchor
    // instead.
    HWND owner = parentViewer ? parentViewer->WindowHandle() : ::GetWindow(dialogWindow, GW_OWNER);
    POINT corner{0, 0};
    // ClientToScreen converts the point in place: a client area starting at screen position (200,
    // 150) turns (0, 0) into (200, 150). Without an owner, or when the conversion fails, the
    // dialog stays where it is and is still shown.
    if (owner && ::ClientToScreen(owner, &corner)) {
        ::SetWindowPos(dialogWindow, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Comes after the move, so that a hidden dialog does not appear at its old place first and
    // then jump.
    NuiViewer::Show();
    // Showing leaves a dialog that is open already where it was in the stacking order, maybe under other windows;
    // the user asked for it, so it comes to the front, active.
    ::SetWindowPos(dialogWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Shared by both dialogs: commands and slider moves go to the derived class through the virtual
// OnCommand and OnSliderMoved.
INT_PTR CameraSettingsViewer::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon()));
        break;
    // The caption's close button only hides the dialog; the menu shows it again with the values the user left.
    case WM_CLOSE: Hide(); break;
    // The low word is the control's id; the notification code in the high word is not passed on.
    case WM_COMMAND: OnCommand(LOWORD(wParam)); break;
    // Every scroll notification, so that a drag writes the setting at each step.
    case WM_HSCROLL:
        // For a trackbar lParam is its window handle, and it is 0 for a window's own scroll bar,
        // which has no control id to look up. Only the id is handed on, so the position has to be
        // read back from the control.
        if (lParam != 0) OnSliderMoved(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        break;
    default: break;
    }
    // As a dialog procedure's result, 0 leaves further handling of the message to the dialog
    // manager.
    return 0;
}

// Colour settings.

CameraColorSettingsViewer::CameraColorSettingsViewer(NuiViewer* parent)
    : CameraSettingsViewer(parent, IDD_COLOR_SETTINGS)
{
}

// Changes the camera only; no controls are handed over, so the dialog needs ShowValues to show the
// values after the reset.
void CameraColorSettingsViewer::ResetGroup() { panels::ResetColorGroup(cameraSettings.Get()); }

void CameraColorSettingsViewer::ShowValues()
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::ShowColorValues(controls, cameraSettings.Get());
}

void CameraColorSettingsViewer::UpdateEnabling()
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::UpdateColorEnabling(controls);
}

void CameraColorSettingsViewer::SetSliderRanges()
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::SetColorSliderRanges(controls);
}

void CameraColorSettingsViewer::OnCommand(int controlId)
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::OnColorCommand(controls, cameraSettings.Get(), controlId);
}

// Receives the id HandleMessage took from the trackbar's window.
void CameraColorSettingsViewer::OnSliderMoved(int controlId)
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::OnColorSliderMoved(controls, cameraSettings.Get(), controlId);
}

// Exposure settings.

CameraExposureSettingsViewer::CameraExposureSettingsViewer(NuiViewer* parent)
    : CameraSettingsViewer(parent, IDD_EXPOSURE_SETTINGS)
{
}

// As with the colour dialog, only the camera is touched and the controls stay as they are.
void CameraExposureSettingsViewer::ResetGroup() { panels::ResetExposureGroup(cameraSettings.Get()); }

void CameraExposureSettingsViewer::ShowValues()
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::ShowExposureValues(controls, cameraSettings.Get());
}

void CameraExposureSettingsViewer::UpdateEnabling()
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::UpdateExposureEnabling(controls);
}

void CameraExposureSettingsViewer::SetSliderRanges()
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::SetExposureSliderRanges(controls);
}

void CameraExposureSettingsViewer::OnCommand(int controlId)
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::OnExposureCommand(controls, cameraSettings.Get(), controlId);
}

void CameraExposureSettingsViewer::OnSliderMoved(int controlId)
{
    DialogControlsWin32 controls(dialogWindow, *this);
    panels::OnExposureSliderMoved(controls, cameraSettings.Get(), controlId);
}
