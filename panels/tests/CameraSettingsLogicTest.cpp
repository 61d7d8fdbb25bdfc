// The camera settings dialogs' logic against a fake camera and fake controls: slider arithmetic, what the dialogs
// show, which controls are enabled, the buttons, and "Reset" keeping the other dialog's group.
#include "panels/CameraSettingsLogic.h"

#include "runtime/testing/TestCameraSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using panels::SliderSetting;
using runtime_testing::TestCameraSettings;

// Runs the camera dialogs' logic without a window. The functions in panels get a FakeControls,
// which records what a dialog would show, and a TestCameraSettings, which records what is written.
// Data goes both ways: camera values become slider positions and checked buttons, and slider moves
// and button commands become camera values. FakeControls does not react to a click by itself, so a
// test first sets the position or checks the button and then calls the handler. The reset tests
// start from a camera moved off its defaults, so a restored group can be told from a kept one.
class FakeControls final : public panels::DialogControls {
public:
    void SetSliderRange(int id, int minimum, int maximum) override { ranges[id] = {minimum, maximum}; }
    // Like a trackbar: the position stays within the range.
    void SetSliderPosition(int id, int position) override
    {
        // A slider without a range falls back to 0 to 100, which is also a trackbar's default.
        // Position 200 is then stored as 100 and -18 as 0.
        const auto range = ranges.count(id) ? ranges[id] : std::pair<int, int>{0, 100};
        positions[id] = std::min(std::max(position, range.first), range.second);
    }
    int SliderPosition(int id) override { return positions[id]; }
    void CheckRadio(int first, int last, int checkedId) override
    {
        // One set holds the checked buttons of all groups, so just the ids from first to last are
        // cleared. The buttons of a group need consecutive ids, or an old choice would stay
        // checked.
        for (int id = first; id <= last; ++id) checked.erase(id);
        checked.insert(checkedId);
    }
    bool IsChecked(int id) override { return checked.count(id) != 0; }
    void Enable(int id, bool on) override { enabled[id] = on; }
    void Hide() override { ++hides; }

    std::map<int, std::pair<int, int>> ranges;
    std::map<int, int> positions;
    std::set<int> checked;
    std::map<int, bool> enabled;
    int hides = 0;
};

// Searches the color table and then the exposure table. An id in neither throws, so a wrong id
// stops the test instead of yielding a dummy row.
const SliderSetting& Slider(int id)
{
    for (const SliderSetting& slider : panels::kColorSliders) {
        if (slider.sliderId == id) return slider;
    }
    for (const SliderSetting& slider : panels::kExposureSliders) {
        if (slider.sliderId == id) return slider;
    }
    throw std::logic_error("no such slider");
}

// Converts the same rows in both directions. A value is the slider's minimum plus position / 100
// of its span: white balance at 100 gives 2700 + 3800 = 6500, and hue at 50 gives the middle, 0.
TEST(CameraSliderArithmetic, PositionsAndValuesFollowTheSliderTable)
{
    struct Case {
        int slider;
        int position;
        double value;
    };
    const Case cases[] = {
        {IDC_WHITE_BALANCE, 0, 2700},  {IDC_WHITE_BALANCE, 100, 6500}, {IDC_CONTRAST, 0, 0.5},
        {IDC_CONTRAST, 100, 2.0},      {IDC_HUE, 50, 0},               {IDC_HUE, 0, -22},
        {IDC_SATURATION, 100, 2},      {IDC_SHARPNESS, 25, 0.25},      {IDC_BRIGHTNESS, 100, 1},
        {IDC_FRAME_INTERVAL, 25, 1000}, {IDC_EXPOSURE_TIME, 0, 1},     {IDC_EXPOSURE_TIME, 100, 4000},
        {IDC_GAIN, 100, 16},           {IDC_GAIN, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slider " << c.slider << " at " << c.position);
        EXPECT_DOUBLE_EQ(panels::SliderValue(Slider(c.slider), c.position), c.value);
        EXPECT_EQ(panels::SliderPosition(Slider(c.slider), c.value), c.position);
    }
}

// Position 29 writes 2700 + 0.29 * 3800 = 3802. Going back, 1102 / 3800 * 100 would be 29 on
// paper, but the double result falls just short and its fraction is cut off, so the slider shows
// 28. Rounding in SliderPosition would break this expectation.
TEST(CameraSliderArithmetic, WhiteBalanceFromTwentyNineWritesThirtyEightHundredTwoAndShowsAtTwentyEight)
{
    TestCameraSettings camera;
    FakeControls controls;
    panels::SetColorSliderRanges(controls);
    controls.SetSliderPosition(IDC_WHITE_BALANCE, 29);
    // The handler gets the slider's id but no position; it asks the controls for it, so the
    // position must be set first.
    panels::OnColorSliderMoved(controls, &camera, IDC_WHITE_BALANCE);
    EXPECT_EQ(camera.whiteBalance.value, 3802);

    panels::ShowColorValues(controls, &camera);
    EXPECT_EQ(controls.positions[IDC_WHITE_BALANCE], 28);
}

// 2.8 has no exact double, so 2.8 - 1.0 comes out slightly below the double nearest to 1.8.
// Dividing by that same difference gives exactly 1 for a gamma of 2.8, hence position 100;
// dividing by 1.8 gives a little less than 1, which is cut to 99.
TEST(CameraSliderArithmetic, GammaSpanIsTheDoubleResultOfTwoPointEightMinusOne)
{
    EXPECT_EQ(panels::kGammaSpan, 2.8 - 1.0);
    EXPECT_LT(panels::kGammaSpan, 1.8);
    EXPECT_EQ(panels::SliderPosition(Slider(IDC_GAMMA), 2.8), 100);
    // The span of exactly 1.8 would lose the top position.
    EXPECT_EQ(panels::SliderPosition(SliderSetting{IDC_GAMMA, 1.0, 1.8, false}, 2.8), 99);
}

// SliderPosition does not limit its result; the control does. A white balance of 2000 gives -700 /
// 3800 * 100 = -18.4, cut toward zero to -18, and a gain of 31 gives 30 / 15 * 100 = 200.
TEST(CameraSliderArithmetic, ValuesOutsideTheRangeGoBeyondTheSliderAndAreClampedByIt)
{
    EXPECT_EQ(panels::SliderPosition(Slider(IDC_WHITE_BALANCE), 2000), -18);
    EXPECT_EQ(panels::SliderPosition(Slider(IDC_GAIN), 31), 200);
    // Converting an infinite or NaN double straight to an integer is undefined in C++, so these
    // two inputs need fixed results of their own.
    EXPECT_EQ(panels::SliderPosition(Slider(IDC_HUE), std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(panels::SliderPosition(Slider(IDC_HUE), std::nan("")), 0);

    TestCameraSettings camera;
    camera.gain.value = 31;
    camera.whiteBalance.value = 2000;
    FakeControls controls;
    // Ranges are set before values are shown, because a position is clamped when it is set and a
    // later range does not correct it.
    panels::SetExposureSliderRanges(controls);
    panels::SetColorSliderRanges(controls);
    panels::ShowExposureValues(controls, &camera);
    panels::ShowColorValues(controls, &camera);
    EXPECT_EQ(controls.positions[IDC_GAIN], 100);
    EXPECT_EQ(controls.positions[IDC_WHITE_BALANCE], 0);
}

TEST(CameraSettingsDialogs, EverySliderRunsFromZeroToHundred)
{
    FakeControls controls;
    panels::SetColorSliderRanges(controls);
    panels::SetExposureSliderRanges(controls);
    const std::pair<int, int> full{0, 100};
    EXPECT_THAT(controls.ranges,
                testing::UnorderedElementsAre(
                    testing::Pair(IDC_WHITE_BALANCE, full), testing::Pair(IDC_CONTRAST, full),
                    testing::Pair(IDC_HUE, full), testing::Pair(IDC_SATURATION, full), testing::Pair(IDC_GAMMA, full),
                    testing::Pair(IDC_SHARPNESS, full), testing::Pair(IDC_BRIGHTNESS, full),
                    testing::Pair(IDC_FRAME_INTERVAL, full), testing::Pair(IDC_EXPOSURE_TIME, full),
                    testing::Pair(IDC_GAIN, full)));
}

// Moves one slider per round and expects exactly one write, with the value of that position. Gain
// at 20 is 1 + 0.2 * 15 = 4, and exposure time at 50 is 1 + 0.5 * 3999 = 2000.5.
TEST(CameraSettingsDialogs, EachSliderWritesItsOwnSetting)
{
    struct Case {
        int slider;
        int position;
        TestCameraSettings::Setting TestCameraSettings::*setting;
        const char* written;
        double value;
    };
    const Case cases[] = {
        {IDC_CONTRAST, 40, &TestCameraSettings::contrast, "contrast", 1.1},
        {IDC_HUE, 75, &TestCameraSettings::hue, "hue", 11},
        {IDC_SATURATION, 10, &TestCameraSettings::saturation, "saturation", 0.2},
        {IDC_GAMMA, 50, &TestCameraSettings::gamma, "gamma", 1.9},
        {IDC_SHARPNESS, 90, &TestCameraSettings::sharpness, "sharpness", 0.9},
        {IDC_BRIGHTNESS, 30, &TestCameraSettings::brightness, "brightness", 0.3},
        {IDC_FRAME_INTERVAL, 50, &TestCameraSettings::frameInterval, "frameInterval", 2000},
        {IDC_EXPOSURE_TIME, 50, &TestCameraSettings::exposureTime, "exposureTime", 2000.5},
        {IDC_GAIN, 20, &TestCameraSettings::gain, "gain", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        TestCameraSettings camera;
        FakeControls controls;
        controls.positions[c.slider] = c.position;
        // Each dialog handles its own sliders only; offering the slider to both checks that as well.
        panels::OnColorSliderMoved(controls, &camera, c.slider);
        panels::OnExposureSliderMoved(controls, &camera, c.slider);
        EXPECT_THAT(camera.writes, testing::ElementsAre(c.written));
        // Results such as 0.5 + 0.4 * 1.5 need not hit the decimal value exactly, hence the
        // tolerance.
        EXPECT_NEAR((camera.*c.setting).value, c.value, 1e-12);
    }
}

TEST(CameraSettingsDialogs, ASliderOfTheOtherDialogOrNoSliderWritesNothing)
{
    TestCameraSettings camera;
    FakeControls controls;
    controls.positions[IDC_GAIN] = 50;
    controls.positions[IDC_CONTRAST] = 50;
    panels::OnColorSliderMoved(controls, &camera, IDC_GAIN);
    panels::OnExposureSliderMoved(controls, &camera, IDC_CONTRAST);
    panels::OnColorSliderMoved(controls, &camera, IDC_COLOR_RESET);
    EXPECT_TRUE(camera.writes.empty());
}

TEST(CameraSettingsDialogs, ColorValuesShowTheCameraAndAutomaticWhiteBalanceDisablesTheSlider)
{
    TestCameraSettings camera;
    camera.contrast.value = 1.25;
    camera.hue.value = -11;
    FakeControls controls;
    panels::ShowColorValues(controls, &camera);
    // UpdateColorEnabling receives the controls but no camera, so it goes by the checked button.
    // It has to run after ShowColorValues, which checks that button.
    panels::UpdateColorEnabling(controls);
    EXPECT_EQ(controls.positions[IDC_CONTRAST], 50);
    EXPECT_EQ(controls.positions[IDC_HUE], 25);
    EXPECT_EQ(controls.positions[IDC_GAMMA], 66);
    EXPECT_THAT(controls.checked, testing::ElementsAre(IDC_AUTO_WHITE_BALANCE_ON));
    EXPECT_FALSE(controls.enabled[IDC_WHITE_BALANCE]);
    EXPECT_FALSE(controls.enabled[IDC_WHITE_BALANCE_LABEL]);

    // "Disabled" writes the setting and frees the slider; "Enabled" takes it back.
    controls.CheckRadio(IDC_AUTO_WHITE_BALANCE_ON, IDC_AUTO_WHITE_BALANCE_OFF, IDC_AUTO_WHITE_BALANCE_OFF);
    // In a real dialog Windows checks the clicked button before the command arrives; with the
    // fake, the CheckRadio call above does that part.
    panels::OnColorCommand(controls, &camera, IDC_AUTO_WHITE_BALANCE_OFF);
    EXPECT_EQ(camera.autoWhiteBalance.value, 0);
    EXPECT_TRUE(controls.enabled[IDC_WHITE_BALANCE]);
    EXPECT_TRUE(controls.enabled[IDC_WHITE_BALANCE_LABEL]);
    controls.CheckRadio(IDC_AUTO_WHITE_BALANCE_ON, IDC_AUTO_WHITE_BALANCE_OFF, IDC_AUTO_WHITE_BALANCE_ON);
    panels::OnColorCommand(controls, &camera, IDC_AUTO_WHITE_BALANCE_ON);
    EXPECT_EQ(camera.autoWhiteBalance.value, 1);
    EXPECT_FALSE(controls.enabled[IDC_WHITE_BALANCE]);
}

TEST(CameraSettingsDialogs, OnlyAnAutomaticWhiteBalanceOfExactlyOneChecksEnabled)
{
    // A camera that cannot report the setting reads as 0, which shows "Disabled".
    TestCameraSettings camera;
    camera.autoWhiteBalance.value = 0;
    FakeControls controls;
    panels::ShowColorValues(controls, &camera);
    EXPECT_THAT(controls.checked, testing::ElementsAre(IDC_AUTO_WHITE_BALANCE_OFF));
    // A null camera is allowed and shows the same state as a camera that reads 0.
    panels::ShowColorValues(controls, nullptr);
    EXPECT_THAT(controls.checked, testing::ElementsAre(IDC_AUTO_WHITE_BALANCE_OFF));
}

// Checks codes and buttons in both directions. The backlight codes are 0, 1, 2 and 4, so a code is
// not the button's place in its group: the fourth button stands for 4, not 3.
TEST(CameraSettingsDialogs, ExposureRadioButtonsStandForTheirCodes)
{
    struct Case {
        int powerLine;
        int powerLineButton;
        int backlight;
        int backlightButton;
    };
    const Case cases[] = {
        {0, IDC_POWER_LINE_DISABLED, 0, IDC_BACKLIGHT_AVERAGE},
        {1, IDC_POWER_LINE_50, 1, IDC_BACKLIGHT_CENTER_PRIORITY},
        {2, IDC_POWER_LINE_60, 2, IDC_BACKLIGHT_LOWLIGHTS},
        {0, IDC_POWER_LINE_DISABLED, 4, IDC_BACKLIGHT_CENTER_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.powerLine << ", " << c.backlight);
        TestCameraSettings camera;
        camera.powerLineFrequency.value = c.powerLine;
        camera.backlightCompensation.value = c.backlight;
        FakeControls controls;
        panels::ShowExposureValues(controls, &camera);
        EXPECT_THAT(controls.checked,
                    testing::UnorderedElementsAre(IDC_AUTO_EXPOSURE_ON, c.powerLineButton, c.backlightButton));

        // Clicking the buttons writes the codes back.
        TestCameraSettings written;
        panels::OnExposureCommand(controls, &written, c.powerLineButton);
        panels::OnExposureCommand(controls, &written, c.backlightButton);
        EXPECT_EQ(written.powerLineFrequency.value, c.powerLine);
        EXPECT_EQ(written.backlightCompensation.value, c.backlight);
    }

    // Codes that name no button show the first one.
    TestCameraSettings odd;
    odd.powerLineFrequency.value = 2;
    // 3 falls in the gap between 2 and 4 and so selects average, the first backlight button. Power
    // line code 2 is valid and keeps its own button.
    odd.backlightCompensation.value = 3;
    odd.autoExposure.value = 0;
    FakeControls controls;
    panels::ShowExposureValues(controls, &odd);
    EXPECT_THAT(controls.checked,
                testing::UnorderedElementsAre(IDC_AUTO_EXPOSURE_OFF, IDC_POWER_LINE_60, IDC_BACKLIGHT_AVERAGE));
}

TEST(CameraSettingsDialogs, AutomaticExposureEnablesItsControlsAndDisablesTheManualOnes)
{
    const int automaticControls[] = {IDC_BRIGHTNESS_LABEL,     IDC_BACKLIGHT_LABEL,
                                     IDC_POWER_LINE_LABEL,     IDC_POWER_LINE_DISABLED,
                                     IDC_POWER_LINE_50,        IDC_POWER_LINE_60,
                                     IDC_BACKLIGHT_AVERAGE,    IDC_BACKLIGHT_CENTER_PRIORITY,
                                     IDC_BACKLIGHT_LOWLIGHTS,  IDC_BACKLIGHT_CENTER_ONLY,
                                     IDC_BRIGHTNESS};
    const int manualControls[] = {IDC_FRAME_INTERVAL_LABEL, IDC_FRAME_INTERVAL, IDC_EXPOSURE_TIME_LABEL,
                                  IDC_EXPOSURE_TIME,        IDC_GAIN_LABEL,     IDC_GAIN};
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        TestCameraSettings camera;
        FakeControls controls;
        const int button = automatic ? IDC_AUTO_EXPOSURE_ON : IDC_AUTO_EXPOSURE_OFF;
        controls.CheckRadio(IDC_AUTO_EXPOSURE_ON, IDC_AUTO_EXPOSURE_OFF, button);
        panels::OnExposureCommand(controls, &camera, button);
        EXPECT_EQ(camera.autoExposure.value, automatic ? 1 : 0);
        // at() throws for an id that was never switched, while operator[] would insert false for
        // it and spoil the count below.
        for (int id : automaticControls) EXPECT_EQ(controls.enabled.at(id), automatic) << id;
        for (int id : manualControls) EXPECT_EQ(controls.enabled.at(id), !automatic) << id;
        // 11 automatic and 6 manual ids make 17. More would mean that something else was switched,
        // such as the two exposure mode buttons, which are needed to change the mode back.
        EXPECT_EQ(controls.enabled.size(), 17u);
    }
}

// The second half sends the handlers ids they do not serve: the other dialog's close and reset
// buttons and a slider. None may hide, write or reset, so the count stays at 2.
TEST(CameraSettingsDialogs, CloseHidesAndOtherCommandsDoNothing)
{
    TestCameraSettings camera;
    FakeControls controls;
    panels::OnColorCommand(controls, &camera, IDC_COLOR_CLOSE);
    panels::OnExposureCommand(controls, &camera, IDC_EXPOSURE_CLOSE);
    EXPECT_EQ(controls.hides, 2);
    panels::OnColorCommand(controls, &camera, IDC_EXPOSURE_CLOSE);
    panels::OnExposureCommand(controls, &camera, IDC_COLOR_RESET);
    panels::OnColorCommand(controls, &camera, IDC_WHITE_BALANCE);
    EXPECT_EQ(controls.hides, 2);
    EXPECT_TRUE(camera.writes.empty());
    EXPECT_EQ(camera.resets, 0);
}

// Both groups changed away from their defaults.
void ChangeEverything(TestCameraSettings& camera)
{
    for (TestCameraSettings::Setting* setting : camera.All()) {
        // Takes the minimum, or the maximum if the default already is the minimum. In a range of 0
        // to 2, a default of 1 becomes 0 and a default of 0 becomes 2. Setting the value directly
        // leaves the camera's list of writes empty.
        setting->value = setting->defaultValue == setting->minimum ? setting->maximum : setting->minimum;
    }
}

// The camera's reset covers both groups, so keeping the exposure group means reading it beforehand
// and writing its seven settings back.
TEST(CameraSettingsReset, ColorResetRestoresTheColorGroupAndKeepsTheExposureGroup)
{
    TestCameraSettings camera;
    ChangeEverything(camera);
    // Copied after the changes, so it holds the values the other group must still have after the
    // reset.
    TestCameraSettings before = camera;
    FakeControls controls;
    panels::OnColorCommand(controls, &camera, IDC_COLOR_RESET);

    EXPECT_EQ(camera.resets, 1);
    for (auto setting : {&TestCameraSettings::autoWhiteBalance, &TestCameraSettings::whiteBalance, &TestCameraSettings::contrast,
                         &TestCameraSettings::hue, &TestCameraSettings::saturation, &TestCameraSettings::gamma, &TestCameraSettings::sharpness}) {
        EXPECT_EQ((camera.*setting).value, (camera.*setting).defaultValue);
    }
    for (auto setting : {&TestCameraSettings::autoExposure, &TestCameraSettings::brightness, &TestCameraSettings::frameInterval,
                         &TestCameraSettings::exposureTime, &TestCameraSettings::gain, &TestCameraSettings::powerLineFrequency,
                         &TestCameraSettings::backlightCompensation}) {
        EXPECT_EQ((camera.*setting).value, (before.*setting).value);
    }
    // The order matters: values written back before "reset" would be lost. The color settings are
    // absent from the list, since the reset itself restores them.
    EXPECT_THAT(camera.writes, testing::ElementsAre("reset", "autoExposure", "brightness", "frameInterval",
                                                    "exposureTime", "gain", "powerLineFrequency",
                                                    "backlightCompensation"));
    // The dialog shows the defaults it now has, with the slider enabled as they say.
    EXPECT_EQ(controls.positions[IDC_WHITE_BALANCE], 0);
    // The position follows from the restored default: a sharpness of 0.5 on a span of 1 stands at
    // 50.
    EXPECT_EQ(controls.positions[IDC_SHARPNESS], 50);
    EXPECT_THAT(controls.checked, testing::ElementsAre(IDC_AUTO_WHITE_BALANCE_ON));
    EXPECT_FALSE(controls.enabled.at(IDC_WHITE_BALANCE));
}

// The same check with the groups exchanged: now the seven color settings are written back, the
// automatic white balance before the white balance value.
TEST(CameraSettingsReset, ExposureResetRestoresTheExposureGroupAndKeepsTheColorGroup)
{
    TestCameraSettings camera;
    ChangeEverything(camera);
    TestCameraSettings before = camera;
    FakeControls controls;
    panels::OnExposureCommand(controls, &camera, IDC_EXPOSURE_RESET);

    for (auto setting : {&TestCameraSettings::autoExposure, &TestCameraSettings::brightness, &TestCameraSettings::frameInterval,
                         &TestCameraSettings::exposureTime, &TestCameraSettings::gain, &TestCameraSettings::powerLineFrequency,
                         &TestCameraSettings::backlightCompensation}) {
        EXPECT_EQ((camera.*setting).value, (camera.*setting).defaultValue);
    }
    for (auto setting : {&TestCameraSettings::autoWhiteBalance, &TestCameraSettings::whiteBalance, &TestCameraSettings::contrast,
                         &TestCameraSettings::hue, &TestCameraSettings::saturation, &TestCameraSettings::gamma, &TestCameraSettings::sharpness}) {
        EXPECT_EQ((camera.*setting).value, (before.*setting).value);
    }
    EXPECT_THAT(camera.writes, testing::ElementsAre("reset", "autoWhiteBalance", "whiteBalance", "contrast", "hue",
                                                    "saturation", "gamma", "sharpness"));
    EXPECT_THAT(controls.checked,
                testing::UnorderedElementsAre(IDC_AUTO_EXPOSURE_ON, IDC_POWER_LINE_DISABLED,
                                              IDC_BACKLIGHT_CENTER_PRIORITY));
    EXPECT_TRUE(controls.enabled.at(IDC_BRIGHTNESS));
    EXPECT_FALSE(controls.enabled.at(IDC_GAIN));
}

}  // namespace
