// The panels' and camera dialogs' templates control by control, and the live dialogs: labels, the tilt slider and
// its worker, the "Force off" box, and the camera dialogs' sliders, buttons and placement.
#include "panels/SensorPanels.h"

#include "panels/tests/DialogTemplate.h"
#include "resources/resource.h"
#include "runtime/testing/TestCameraSettings.h"
#include "runtime/testing/TestSensor.h"

#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using panels_test::DialogTemplate;
using runtime_testing::TestCameraSettings;
using panels_test::TemplateItem;

// Checks the dialogs in two ways. The template tests load each dialog resource and compare it with
// a table of Control rows through ExpectControls, after a check of the dialog's own frame. The
// live tests use the PanelDialogs fixture, which creates a HostWindow for each test; a panel or
// dialog is created under that host, driven with window messages, and judged by its labels, slider
// positions and enabled controls and by what the fake sensor or camera recorded. A viewer needs
// Create before its window handle is used, and its window is destroyed before the viewer is
// deleted.
enum class Kind {
    LeftText,
    RightText,
    AutoRadio,
    AutoRadioFirst,
    AutoCheck,
    PushButton,
    HorizontalSlider,
    VerticalSlider,
};

struct Control {
    int id;
    Kind kind;
    const wchar_t* text;
    short x, y, cx, cy;
};

// Compares a template with the expected controls. An ASSERT here returns from this function alone;
// the calling test goes on and is still marked as failed.
void ExpectControls(const DialogTemplate& dialog, const std::vector<Control>& controls)
{
    ASSERT_TRUE(dialog.found);
    // The lookups below start from the expected list, so a control the template has in excess
    // shows up in this count.
    EXPECT_EQ(dialog.items.size(), controls.size());
    std::size_t index = 0;
    for (const Control& expected : controls) {
        SCOPED_TRACE(testing::Message() << "control " << expected.id);
        // Controls by id; the anonymous label is matched by its place in the template.
        const TemplateItem* item =
            expected.id == IDC_STATIC ? (index < dialog.items.size() ? &dialog.items[index] : nullptr)
                                      : dialog.Item(static_cast<DWORD>(expected.id));
        // Counts the entries looked up by id as well, so an IDC_STATIC entry must stand in the
        // list where it stands in the template. In the tilt panel that is index 6.
        ++index;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, expected.text);
        EXPECT_EQ(item->x, expected.x);
        EXPECT_EQ(item->y, expected.y);
        EXPECT_EQ(item->cx, expected.cx);
        EXPECT_EQ(item->cy, expected.cy);
        EXPECT_TRUE(item->style & WS_VISIBLE);
        switch (expected.kind) {
        case Kind::LeftText:
        case Kind::RightText:
            EXPECT_EQ(item->classOrdinal, 0x82);
            // SS_LEFT is 0, so the type bits have to be masked and compared; testing for the flag
            // could never succeed.
            EXPECT_EQ(item->style & SS_TYPEMASK, expected.kind == Kind::LeftText ? SS_LEFT : SS_RIGHT);
            break;
        case Kind::AutoRadio:
        case Kind::AutoRadioFirst:
            EXPECT_EQ(item->classOrdinal, 0x80);
            EXPECT_EQ(item->style & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
            // The first button of a group starts it; the others belong to it.
            EXPECT_EQ((item->style & WS_GROUP) != 0, expected.kind == Kind::AutoRadioFirst);
            break;
        case Kind::AutoCheck:
            EXPECT_EQ(item->classOrdinal, 0x80);
            EXPECT_EQ(item->style & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
            break;
        case Kind::PushButton:
            EXPECT_EQ(item->classOrdinal, 0x80);
            EXPECT_EQ(item->style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
            break;
        case Kind::HorizontalSlider:
            // Trackbars have no class ordinal, so the class comes as a name. Window class names
            // ignore case, and so does this comparison.
            EXPECT_EQ(_wcsicmp(item->className.c_str(), L"msctls_trackbar32"), 0) << "class " << item->className;
            EXPECT_EQ(item->style & TBS_VERT, 0u);
            break;
        case Kind::VerticalSlider:
            EXPECT_EQ(_wcsicmp(item->className.c_str(), L"msctls_trackbar32"), 0) << "class " << item->className;
            EXPECT_EQ(item->style & (TBS_VERT | TBS_LEFT), static_cast<DWORD>(TBS_VERT | TBS_LEFT));
            break;
        }
    }
}

// Checks the frame that the sensor panels share: a child window of 320 by 240 dialog units with
// its own font and no title.
void ExpectChildPanel(const DialogTemplate& dialog)
{
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.style & (WS_CHILD | DS_SETFONT), static_cast<DWORD>(WS_CHILD | DS_SETFONT));
    // WS_CAPTION includes the border bits, so even a plain border fails here. Without WS_VISIBLE a
    // panel stays hidden after it is created, which the audio panel's live test also checks.
    EXPECT_EQ(dialog.style & (WS_VISIBLE | WS_CAPTION | WS_POPUP), 0u);
    EXPECT_EQ(dialog.cx, 320);
    EXPECT_EQ(dialog.cy, 240);
    EXPECT_EQ(dialog.pointSize, 12);
    EXPECT_EQ(dialog.typeface, L"Segoe UI");
    EXPECT_TRUE(dialog.caption.empty());
}

TEST(PanelTemplates, AudioPanel)
{
    const DialogTemplate dialog = panels_test::LoadDialogTemplate(IDD_AUDIO_PANEL);
    ExpectChildPanel(dialog);
    // The ids are written as numbers, so renumbering a control in the resources fails here even if
    // the code still compiles. The captions of the readings end at 13 + 64 = 77, and the readings
    // start at 80.
    ExpectControls(dialog, {
                               {1025, Kind::LeftText, L"Kinect Audio Reading:", 7, 7, 71, 8},
                               {1026, Kind::RightText, L"Beam Angle:", 13, 27, 64, 8},
                               {1027, Kind::RightText, L"Source Angle:", 13, 41, 64, 8},
                               {1028, Kind::RightText, L"Source Confidence:", 13, 56, 64, 8},
                               {1029, Kind::LeftText, L"", 80, 27, 45, 8},
                               {1030, Kind::LeftText, L"", 80, 41, 45, 8},
                               {1031, Kind::LeftText, L"", 80, 56, 45, 8},
                           });
}

TEST(PanelTemplates, AccelerometerPanel)
{
    const DialogTemplate dialog = panels_test::LoadDialogTemplate(IDD_ACCELEROMETER_PANEL);
    ExpectChildPanel(dialog);
    ExpectControls(dialog, {
                               {1032, Kind::LeftText, L"Kinect Accelerometer Reading:", 7, 7, 99, 8},
                               {1033, Kind::RightText, L"AccelerationX:", 30, 27, 47, 8},
                               {1034, Kind::RightText, L"AccelerationY:", 30, 41, 47, 8},
                               {1035, Kind::RightText, L"AccelerationZ:", 30, 56, 47, 8},
                               {1036, Kind::LeftText, L"", 80, 27, 41, 8},
                               {1037, Kind::LeftText, L"", 80, 41, 41, 8},
                               {1038, Kind::LeftText, L"", 80, 56, 41, 8},
                           });
}

TEST(PanelTemplates, TiltPanel)
{
    const DialogTemplate dialog = panels_test::LoadDialogTemplate(IDD_TILT_PANEL);
    ExpectChildPanel(dialog);
    // The angle labels mark the ends of the slider, which reaches from y 20 to 80: +27 at the top
    // and -27 at the bottom. A vertical trackbar has its minimum at the top, so the angle falls as
    // the position grows.
    ExpectControls(dialog, {
                               {1039, Kind::LeftText, L"Kinect Sensor Tilt Angle:", 7, 7, 80, 8},
                               {1040, Kind::LeftText, L"", 90, 7, 40, 8},
                               {1042, Kind::LeftText, L"+27\u00B0", 52, 21, 16, 10},
                               {1043, Kind::LeftText, L"-27\u00B0", 53, 70, 16, 10},
                               {1041, Kind::VerticalSlider, L"", 70, 20, 14, 60},
                               {1044, Kind::AutoCheck, L"Force off", 66, 83, 43, 8},
                               {IDC_STATIC, Kind::LeftText, L"Infrared Emitter:", 7, 83, 51, 8},
                           });
}

void ExpectSettingsPopup(const DialogTemplate& dialog, const wchar_t* caption, short cx, short cy, WORD pointSize,
                         const wchar_t* typeface)
{
    ASSERT_TRUE(dialog.found);
    const DWORD popup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(dialog.style & popup, popup);
    EXPECT_EQ(dialog.style & (WS_VISIBLE | WS_CHILD), 0u);
    EXPECT_EQ(dialog.caption, caption);
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_EQ(dialog.pointSize, pointSize);
    EXPECT_EQ(dialog.typeface, typeface);
}

TEST(PanelTemplates, ColorSettingsDialog)
{
    const DialogTemplate dialog = panels_test::LoadDialogTemplate(IDD_COLOR_SETTINGS);
    ExpectSettingsPopup(dialog, L"Color Settings", 225, 172, 10, L"MS Shell Dlg");
    // Texts are compared letter by letter, so a change to a label has to be made here and in the
    // resources together.
    ExpectControls(dialog, {
                               {20013, Kind::LeftText, L"Auto White Balance:", 14, 21, 68, 11},
                               {20002, Kind::AutoRadioFirst, L"Enabled", 89, 21, 41, 10},
                               {20003, Kind::AutoRadio, L"Disabled", 147, 21, 43, 10},
                               {20006, Kind::LeftText, L"Whtie Balance:", 31, 40, 49, 8},
                               {20007, Kind::HorizontalSlider, L"WhitBalanceTrackBar", 85, 39, 121, 15},
                               {20008, Kind::LeftText, L"Contrast:", 50, 58, 30, 8},
                               {20014, Kind::HorizontalSlider, L"ContrastTrackBar", 85, 57, 121, 15},
                               {20009, Kind::LeftText, L"Hue:", 64, 75, 16, 8},
                               {20015, Kind::HorizontalSlider, L"HueTrackBar", 85, 74, 121, 15},
                               {20010, Kind::LeftText, L"Saturation:", 43, 92, 37, 8},
                               {20016, Kind::HorizontalSlider, L"SaturationTrackBar", 85, 91, 121, 15},
                               {20011, Kind::LeftText, L"Gamma:", 52, 109, 27, 8},
                               {20017, Kind::HorizontalSlider, L"GammaTrackBar", 85, 108, 121, 15},
                               {20012, Kind::LeftText, L"Sharpness:", 43, 127, 37, 8},
                               {20018, Kind::HorizontalSlider, L"SharpnessTrackBar", 85, 126, 121, 15},
                               {20005, Kind::PushButton, L"Reset", 66, 148, 42, 17},
                               {20004, Kind::PushButton, L"Close", 111, 148, 41, 17},
                           });
}

TEST(PanelTemplates, ExposureSettingsDialog)
{
    const DialogTemplate dialog = panels_test::LoadDialogTemplate(IDD_EXPOSURE_SETTINGS);
    ExpectSettingsPopup(dialog, L"Exposure Settings", 253, 163, 10, L"Microsoft Sans Serif");
    // Three radio groups, each opened by an AutoRadioFirst entry: exposure mode with 2 buttons,
    // power line with 3 and backlight with 4. The ids within a group are consecutive, as checking
    // a group by its first and last id needs.
    ExpectControls(dialog, {
                               {10001, Kind::RightText, L"Auto Exposure:", 32, 15, 46, 8},
                               {10008, Kind::AutoRadioFirst, L"Enabled", 86, 15, 42, 10},
                               {10009, Kind::AutoRadio, L"Disabled", 139, 15, 44, 10},
                               {10010, Kind::RightText, L"Brightness:", 44, 31, 34, 8},
                               {10020, Kind::HorizontalSlider, L"BrightnessTrackBar", 81, 30, 167, 15},
                               {10002, Kind::RightText, L"Frame Interval:", 33, 47, 45, 8},
                               {10003, Kind::HorizontalSlider, L"FrameIntervalTrackBar", 81, 46, 167, 15},
                               {10004, Kind::RightText, L"Exposure Time:", 30, 63, 48, 8},
                               {10005, Kind::HorizontalSlider, L"ExposureTimeTrackBar", 81, 62, 167, 15},
                               {10006, Kind::RightText, L"Gain:", 61, 79, 17, 8},
                               {10007, Kind::HorizontalSlider, L"GainTrackBar", 81, 78, 167, 15},
                               {10012, Kind::RightText, L"Power Line Frequency:", 8, 95, 70, 8},
                               {10013, Kind::AutoRadioFirst, L"Disabled", 86, 95, 44, 10},
                               {10014, Kind::AutoRadio, L"FiftyHertz", 139, 95, 44, 10},
                               {10015, Kind::AutoRadio, L"SixtyHertz", 193, 95, 46, 10},
                               {10011, Kind::RightText, L"Backlight Compensation Mode:", 33, 111, 45, 28},
                               {10016, Kind::AutoRadioFirst, L"AverageBrightness", 86, 112, 76, 10},
                               {10017, Kind::AutoRadio, L"CenterPriority", 171, 112, 56, 10},
                               {10018, Kind::AutoRadio, L"LowlightsPriority", 86, 124, 64, 10},
                               {10019, Kind::AutoRadio, L"CenterOnly", 171, 124, 49, 10},
                               {10022, Kind::PushButton, L"Reset", 96, 142, 36, 16},
                               {10021, Kind::PushButton, L"Close", 132, 142, 36, 16},
                           });
}

TEST(PanelTemplates, EveryRadioGroupEndsBeforeTheNextControl)
{
    // An automatic radio button clears the others of its group only; a group runs until the next control that
    // starts one.
    for (int id : {IDD_COLOR_SETTINGS, IDD_EXPOSURE_SETTINGS}) {
        const DialogTemplate dialog = panels_test::LoadDialogTemplate(id);
        // Written as i + 1 < size because size() - 1 would wrap around for an empty list. The last
        // control has no successor to check.
        for (std::size_t i = 0; i + 1 < dialog.items.size(); ++i) {
            const TemplateItem& item = dialog.items[i];
            const TemplateItem& next = dialog.items[i + 1];
            const bool radio = item.classOrdinal == 0x80 && (item.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
            const bool nextRadio = next.classOrdinal == 0x80 && (next.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
            // The first control behind a row of radio buttons must start a new group; otherwise it
            // would still belong to theirs. A radio button that directly follows another is
            // covered by AutoRadioFirst in ExpectControls.
            if (radio && !nextRadio) {
                EXPECT_TRUE(next.style & WS_GROUP) << "after " << item.id;
            }
        }
    }
}

// Stands in for the sensor window: the owner of the panels and dialogs; it keeps the commands posted to it.
class HostWindow final : public NuiViewer {
public:
    HostWindow() : NuiViewer(nullptr) {}
    // Destroys the window while this object is still whole, since DestroyWindow sends messages
    // before it returns and they may reach HandleMessage. The check covers a host whose window was
    // not created.
    ~HostWindow()
    {
        if (dialogWindow) ::DestroyWindow(dialogWindow);
    }
    INT_PTR HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        // Keeps the whole wParam, because the low word names the command and the high word carries
        // a state the tests compare.
        if (message == WM_COMMAND) commands.push_back(wParam);
        return 0;
    }
    int DialogId() override { return IDD_SENSOR_WINDOW; }

    // Handles what was posted to this thread until the host got `count` commands or a second went by.
    bool WaitForCommands(std::size_t count)
    {
        const DWORD start = ::GetTickCount();
        // The unsigned difference stays right when the tick count wraps to 0: from 0xFFFFFFF0 to
        // 0x10 it gives 32. After a second the loop gives up, so a missing command fails the test
        // rather than hanging it.
        while (commands.size() < count && ::GetTickCount() - start < 1000) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            if (commands.size() < count) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return commands.size() >= count;
    }

    // Not cleared by a wait, so a test waits for totals: 1 after the first click, 2 after the
    // second.
    std::vector<WPARAM> commands;
};

class PanelDialogs : public testing::Test {
protected:
    // The trackbar class must be registered before a dialog that contains one is created, or
    // creating that dialog fails. Once per suite is enough, as the registration lasts for the
    // process.
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_TAB_CLASSES};
        ::InitCommonControlsEx(&controls);
    }
    // A failed ASSERT here keeps the test body from running, so the tests can use the host's
    // window without checking it.
    void SetUp() override { ASSERT_TRUE(host.Create()); }

    static std::wstring Text(HWND dialog, int id)
    {
        wchar_t text[128] = {};
        ::GetDlgItemTextW(dialog, id, text, 128);
        return text;
    }

    HostWindow host;
};

TEST_F(PanelDialogs, AudioLabelsShowTwoDecimalsAndOnlyChangedValuesAreRewritten)
{
    auto* panel = new NuiAudioViewer(&host);
    ASSERT_TRUE(panel->Create());
    HWND dialog = panel->WindowHandle();
    EXPECT_EQ(::GetParent(dialog), host.WindowHandle());
    EXPECT_FALSE(::IsWindowVisible(dialog));
    EXPECT_EQ(Text(dialog, IDC_BEAM_ANGLE), L"");

    // Values are rounded to two decimals, not cut: 0.8765 becomes 0.88. The sign and trailing
    // zeros stay, as -0.10 shows.
    panel->ShowAudioReading(0.5236, -0.1, 0.8765);
    EXPECT_EQ(Text(dialog, IDC_BEAM_ANGLE), L"0.52");
    EXPECT_EQ(Text(dialog, IDC_SOURCE_ANGLE), L"-0.10");
    EXPECT_EQ(Text(dialog, IDC_SOURCE_CONFIDENCE), L"0.88");

    // A marker in each label shows which labels the next reading rewrites.
    for (int id : {IDC_BEAM_ANGLE, IDC_SOURCE_ANGLE, IDC_SOURCE_CONFIDENCE}) ::SetDlgItemTextW(dialog, id, L"kept");
    // The source angle alone differs from the previous reading, so it is the one label that loses
    // its marker.
    panel->ShowAudioReading(0.5236, 0.2, 0.8765);
    EXPECT_EQ(Text(dialog, IDC_BEAM_ANGLE), L"kept");
    EXPECT_EQ(Text(dialog, IDC_SOURCE_ANGLE), L"0.20");
    EXPECT_EQ(Text(dialog, IDC_SOURCE_CONFIDENCE), L"kept");
    ::DestroyWindow(dialog);
    // Deleted after its window is destroyed, so no window message can arrive for an object that is
    // gone.
    delete panel;
}

TEST_F(PanelDialogs, AccelerometerLabelsShowGAndOnlyChangedAxesAreRewritten)
{
    auto* panel = new NuiAccelerometerViewer(&host);
    ASSERT_TRUE(panel->Create());
    HWND dialog = panel->WindowHandle();
    panel->ShowReading(0.0f, -1.0f, 0.02f);
    EXPECT_EQ(Text(dialog, IDC_ACCELERATION_X), L"0.00g");
    EXPECT_EQ(Text(dialog, IDC_ACCELERATION_Y), L"-1.00g");
    EXPECT_EQ(Text(dialog, IDC_ACCELERATION_Z), L"0.02g");
    for (int id : {IDC_ACCELERATION_X, IDC_ACCELERATION_Y, IDC_ACCELERATION_Z}) ::SetDlgItemTextW(dialog, id, L"kept");
    panel->ShowReading(0.0f, -0.97f, 0.02f);
    EXPECT_EQ(Text(dialog, IDC_ACCELERATION_X), L"kept");
    EXPECT_EQ(Text(dialog, IDC_ACCELERATION_Y), L"-0.97g");
    EXPECT_EQ(Text(dialog, IDC_ACCELERATION_Z), L"kept");
    ::DestroyWindow(dialog);
    delete panel;
}

// Plays a drag that ends at the position. TBM_SETPOS moves the thumb without notifying the dialog,
// so the scroll messages are sent by hand. The closing TB_ENDTRACK carries 0, not the position, so
// the panel cannot take the angle from that message.
void ReleaseSlider(HWND dialog, int position)
{
    HWND slider = ::GetDlgItem(dialog, IDC_TILT_SLIDER);
    ::SendMessageW(slider, TBM_SETPOS, TRUE, position);
    ::SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(slider));
    ::SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

// A sensor whose motor stands at 12 degrees and whose accelerometer reads (0.25, -0.5, 0.75).
struct PanelSensor : runtime_testing::TestSensor {
    PanelSensor()
    {
        elevationAngle = 12;
        acceleration = {0.25f, -0.5f, 0.75f, 1.0f};
    }
};

TEST_F(PanelDialogs, TiltPanelShowsTheSensorsAngleAndSendsTheAngleWhereTheSliderIsReleased)
{
    PanelSensor sensor;
    auto* panel = new NuiTiltAngleViewer(&host, &sensor);
    // One reference belongs to the test and one to the panel; the count at the end shows that the
    // panel gave its own back.
    EXPECT_EQ(sensor.references.load(), 2u);
    ASSERT_TRUE(panel->Create());
    HWND dialog = panel->WindowHandle();
    HWND slider = ::GetDlgItem(dialog, IDC_TILT_SLIDER);
    EXPECT_EQ(::SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 54);
    // 54 steps cover +27 down to -27 degrees, and the angle is 27 minus the position: 12 degrees
    // stands at 15, and position 40 below means -13.
    EXPECT_EQ(::SendMessageW(slider, TBM_GETPOS, 0, 0), 15);
    EXPECT_EQ(Text(dialog, IDC_TILT_ANGLE), L"12\u00B0");

    // Dragging sends nothing; the release sends the angle at the slider.
    ReleaseSlider(dialog, 40);
    EXPECT_EQ(Text(dialog, IDC_TILT_ANGLE), L"-13\u00B0");
    // The panel's worker makes the call, so the test has to wait for it instead of reading the
    // list at once.
    EXPECT_THAT(sensor.WaitForElevationCalls(1), testing::ElementsAre(-13));
    ReleaseSlider(dialog, 40);
    // The same angle is sent a second time; a release counts even if the position has not changed.
    EXPECT_THAT(sensor.WaitForElevationCalls(2), testing::ElementsAre(-13, -13));

    // Scroll messages from anything but the slider are not the slider's.
    ::SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), 0);
    ::DestroyWindow(dialog);
    // Deleting the panel ends its worker, so nothing can move afterwards.
    delete panel;
    // Read without waiting, because the worker has ended by now. The scroll message without a
    // slider added no third call.
    EXPECT_THAT(sensor.ElevationCalls(), testing::ElementsAre(-13, -13));
    EXPECT_EQ(sensor.references.load(), 1u);
}

TEST_F(PanelDialogs, TiltPanelAfterAFailedReadStartsInTheMiddleWithoutText)
{
    PanelSensor sensor;
    // Set before the panel exists, since the angle is read while the panel is being set up.
    sensor.elevationResult = runtime::kFail;
    auto* panel = new NuiTiltAngleViewer(&host, &sensor);
    ASSERT_TRUE(panel->Create());
    HWND dialog = panel->WindowHandle();
    // Without an angle the slider stands at 27, the middle of 0 to 54, which is 0 degrees. The
    // label stays empty instead of claiming that angle.
    EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_TILT_SLIDER, TBM_GETPOS, 0, 0), 27);
    EXPECT_EQ(Text(dialog, IDC_TILT_ANGLE), L"");
    ReleaseSlider(dialog, 27);
    EXPECT_EQ(Text(dialog, IDC_TILT_ANGLE), L"0\u00B0");
    // The release sends 0 degrees even though the slider already stood at 27.
    EXPECT_THAT(sensor.WaitForElevationCalls(1), testing::ElementsAre(0));
    ::DestroyWindow(dialog);
    delete panel;
}

TEST_F(PanelDialogs, ForceOffPostsTheBoxStateToTheSensorWindow)
{
    PanelSensor sensor;
    auto* panel = new NuiTiltAngleViewer(&host, &sensor);
    ASSERT_TRUE(panel->Create());
    HWND box = ::GetDlgItem(panel->WindowHandle(), IDC_FORCE_EMITTER_OFF);
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ::SendMessageW(box, BM_CLICK, 0, 0);
    // Posted, not sent: nothing has arrived before the host handles its queue.
    EXPECT_TRUE(host.commands.empty());
    ASSERT_TRUE(host.WaitForCommands(1));
    ::SendMessageW(box, BM_CLICK, 0, 0);
    ASSERT_TRUE(host.WaitForCommands(2));
    // The low word is the command and the high word the new state of the box, 1 after the first
    // click and 0 after the second.
    EXPECT_THAT(host.commands,
                testing::ElementsAre(MAKEWPARAM(ID_FORCE_EMITTER_OFF, 1), MAKEWPARAM(ID_FORCE_EMITTER_OFF, 0)));
    ::DestroyWindow(panel->WindowHandle());
    delete panel;
}

TEST_F(PanelDialogs, AccelerometerReaderShowsXYZAndNothingWhenTheReadFails)
{
    PanelSensor sensor;
    auto* panel = new NuiAccelerometerViewer(&host);
    ASSERT_TRUE(panel->Create());
    {
        // The readers live in this inner block, so their references are gone when the count is
        // checked after it.
        AccelerometerReader reader(&sensor, panel);
        EXPECT_EQ(sensor.references.load(), 2u);
        EXPECT_TRUE(reader.Read());
        EXPECT_EQ(Text(panel->WindowHandle(), IDC_ACCELERATION_Z), L"0.75g");
        sensor.accelerometerResult = runtime::kFail;
        ::SetDlgItemTextW(panel->WindowHandle(), IDC_ACCELERATION_Z, L"kept");
        // A failed read returns false and leaves the labels alone; otherwise the marker set just
        // before would be replaced.
        EXPECT_FALSE(reader.Read());
        AccelerometerReader withoutSensor(nullptr, panel);
        EXPECT_FALSE(withoutSensor.Read());
    }
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_EQ(Text(panel->WindowHandle(), IDC_ACCELERATION_Z), L"kept");
    ::DestroyWindow(panel->WindowHandle());
    delete panel;
}

// A camera dialog set up as the sensor window does it at start-up.
template <typename Dialog>
Dialog* SetUpCameraDialog(NuiViewer* host, TestCameraSettings& camera)
{
    auto* dialog = new Dialog(host);
    if (!dialog->Create()) return dialog;
    dialog->SetCameraSettings(&camera);
    // The order counts. A trackbar clips a position to the range it has at that moment, so ranges
    // come before values; the enabling follows the buttons that ShowValues checks, so it comes
    // last.
    dialog->SetSliderRanges();
    dialog->ShowValues();
    dialog->UpdateEnabling();
    return dialog;
}

LRESULT SliderPosition(HWND dialog, int id) { return ::SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0); }

// Moves a horizontal slider and reports it to the dialog with the given notification. The slider's
// handle in lParam tells the dialog which slider moved.
void MoveSlider(HWND dialog, int id, int position, WORD notification)
{
    HWND slider = ::GetDlgItem(dialog, id);
    ::SendMessageW(slider, TBM_SETPOS, TRUE, position);
    ::SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(notification, position), reinterpret_cast<LPARAM>(slider));
}

TEST_F(PanelDialogs, ColorDialogShowsTheCameraAndWritesEverySliderStep)
{
    TestCameraSettings camera;
    camera.autoWhiteBalance.value = 0;
    camera.gamma.value = 2.8;
    auto* viewer = SetUpCameraDialog<CameraColorSettingsViewer>(&host, camera);
    HWND dialog = viewer->WindowHandle();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(camera.references.load(), 2u);
    // The camera dialogs are owned popups, not children like the panels, so the test asks for the
    // owner instead of the parent.
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), host.WindowHandle());
    EXPECT_FALSE(::IsWindowVisible(dialog));
    EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_GAMMA, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SliderPosition(dialog, IDC_GAMMA), 100);
    // A contrast of 1, for instance, gives 0.5 / 1.5 * 100 = 33.3, cut to 33.
    EXPECT_EQ(SliderPosition(dialog, IDC_CONTRAST), 33);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_AUTO_WHITE_BALANCE_OFF), BST_CHECKED);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_WHITE_BALANCE)));

    // Each step of a drag writes, the release included.
    MoveSlider(dialog, IDC_WHITE_BALANCE, 10, TB_THUMBTRACK);
    EXPECT_EQ(camera.whiteBalance.value, 3080);
    MoveSlider(dialog, IDC_WHITE_BALANCE, 29, TB_THUMBTRACK);
    MoveSlider(dialog, IDC_WHITE_BALANCE, 29, TB_ENDTRACK);
    EXPECT_EQ(camera.whiteBalance.value, 3802);
    // Three messages make three writes, although the last one repeats the position before it. The
    // tilt slider differs: it sends on release alone.
    EXPECT_THAT(camera.writes, testing::ElementsAre("whiteBalance", "whiteBalance", "whiteBalance"));

    // The automatic white balance takes the slider away.
    ::SendDlgItemMessageW(dialog, IDC_AUTO_WHITE_BALANCE_ON, BM_CLICK, 0, 0);
    EXPECT_EQ(camera.autoWhiteBalance.value, 1);
    // Windows itself clears the other button of the group, which depends on the group styles
    // checked in the template tests.
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_AUTO_WHITE_BALANCE_OFF), BST_UNCHECKED);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_WHITE_BALANCE)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_WHITE_BALANCE_LABEL)));

    // "Reset" shows the defaults again.
    MoveSlider(dialog, IDC_SHARPNESS, 90, TB_ENDTRACK);
    ::SendDlgItemMessageW(dialog, IDC_COLOR_RESET, BM_CLICK, 0, 0);
    // Sharpness was moved to 90 just before, so 50 shows that the reset put the camera's values
    // back on the sliders.
    EXPECT_EQ(SliderPosition(dialog, IDC_SHARPNESS), 50);
    EXPECT_EQ(SliderPosition(dialog, IDC_WHITE_BALANCE), 0);

    ::DestroyWindow(dialog);
    delete viewer;
    EXPECT_EQ(camera.references.load(), 1u);
}

TEST_F(PanelDialogs, ExposureDialogRadioButtonsWriteTheirCodesAndAutomaticExposureSwitchesTheControls)
{
    TestCameraSettings camera;
    auto* viewer = SetUpCameraDialog<CameraExposureSettingsViewer>(&host, camera);
    HWND dialog = viewer->WindowHandle();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_BACKLIGHT_CENTER_PRIORITY), BST_CHECKED);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_BRIGHTNESS)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_EXPOSURE_TIME)));

    ::SendDlgItemMessageW(dialog, IDC_BACKLIGHT_CENTER_ONLY, BM_CLICK, 0, 0);
    ::SendDlgItemMessageW(dialog, IDC_POWER_LINE_60, BM_CLICK, 0, 0);
    // The fourth button writes 4, not 3, because code 3 has no button.
    EXPECT_EQ(camera.backlightCompensation.value, 4);
    EXPECT_EQ(camera.powerLineFrequency.value, 2);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_BACKLIGHT_CENTER_PRIORITY), BST_UNCHECKED);

    ::SendDlgItemMessageW(dialog, IDC_AUTO_EXPOSURE_OFF, BM_CLICK, 0, 0);
    EXPECT_EQ(camera.autoExposure.value, 0);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_BRIGHTNESS)));
    // Manual mode takes away the radio buttons of the automatic group as well, not just its
    // slider.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_BACKLIGHT_CENTER_ONLY)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_EXPOSURE_TIME)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_GAIN_LABEL)));
    MoveSlider(dialog, IDC_GAIN, 20, TB_ENDTRACK);
    EXPECT_EQ(camera.gain.value, 4);

    ::DestroyWindow(dialog);
    delete viewer;
}

TEST_F(PanelDialogs, CloseAndTheCaptionButtonHideTheDialogAndShowPlacesItAtTheWindowsCorner)
{
    TestCameraSettings camera;
    auto* viewer = SetUpCameraDialog<CameraColorSettingsViewer>(&host, camera);
    HWND dialog = viewer->WindowHandle();
    ASSERT_NE(dialog, nullptr);
    ::SetWindowPos(host.WindowHandle(), nullptr, 150, 120, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    // Taken before the dialog is shown, to compare sizes later: placing the dialog may change its
    // position but not its size.
    RECT before;
    ::GetWindowRect(dialog, &before);

    viewer->Show();
    EXPECT_TRUE(::IsWindowVisible(dialog));
    // This is the corner of the client area, so the dialog appears below the host's title bar and
    // inside its frame.
    POINT corner{0, 0};
    ::ClientToScreen(host.WindowHandle(), &corner);
    RECT shown;
    ::GetWindowRect(dialog, &shown);
    EXPECT_EQ(shown.left, corner.x);
    EXPECT_EQ(shown.top, corner.y);
    EXPECT_EQ(shown.right - shown.left, before.right - before.left);
    EXPECT_EQ(shown.bottom - shown.top, before.bottom - before.top);

    MoveSlider(dialog, IDC_HUE, 80, TB_ENDTRACK);
    ::SendDlgItemMessageW(dialog, IDC_COLOR_CLOSE, BM_CLICK, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(dialog));
    viewer->Show();
    ::SendMessageW(dialog, WM_CLOSE, 0, 0);
    // Hidden, not destroyed: the window and its slider positions live on for the next Show.
    EXPECT_TRUE(::IsWindow(dialog));
    EXPECT_FALSE(::IsWindowVisible(dialog));

    // Shown again, it keeps what the user set.
    viewer->Show();
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_EQ(SliderPosition(dialog, IDC_HUE), 80);
    ::DestroyWindow(dialog);
    delete viewer;
}

}  // namespace
