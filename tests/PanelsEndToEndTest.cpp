// The sensor window's panels, camera dialogs and menu commands as a user meets them, driven through the real
// windows of the program with the simulated sensor: readings that change, the tilt slider moving the motor with the
// accelerometer following, "Force off" blanking the depth picture, the camera dialogs, and what each menu command
// does to the pictures.
#include "tests/EndToEnd.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;
constexpr double kPi = 3.14159265358979323846;

// Control numbers, as the program's resources give them.
constexpr int kBeamAngle = IDC_BEAM_ANGLE;
constexpr int kSourceAngle = IDC_SOURCE_ANGLE;
constexpr int kSourceConfidence = IDC_SOURCE_CONFIDENCE;
constexpr int kAccelerationX = IDC_ACCELERATION_X;
constexpr int kAccelerationY = IDC_ACCELERATION_Y;
constexpr int kAccelerationZ = IDC_ACCELERATION_Z;
constexpr int kTiltAngle = IDC_TILT_ANGLE;
constexpr int kTiltSlider = IDC_TILT_SLIDER;
constexpr int kForceOff = IDC_FORCE_EMITTER_OFF;

struct Vector {
    double x, y, z;
};

double Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The angle between two readings, in degrees.
double DegreesBetween(const Vector& a, const Vector& b)
{
    const double cosine = (a.x * b.x + a.y * b.y + a.z * b.z) / (Length(a) * Length(b));
    return std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) * 180.0 / kPi;
}

// Pictures: pixels are 0x00RRGGBB.
int Red(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
int Green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
int Blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

// The middle of a view: clear of the resolution text at the top left and the rate badge at the top right.
driver::Image Middle(const driver::Image& view)
{
    return driver::Crop(view, RECT{view.width / 5, view.height / 4, view.width * 4 / 5, view.height * 9 / 10});
}

// The share of pixels whose three channels lie within a few steps of each other.
double GreyShare(const driver::Image& image)
{
    if (image.pixels.empty()) return 0;
    std::size_t grey = 0;
    for (std::uint32_t p : image.pixels) {
        if (std::abs(Red(p) - Green(p)) <= 6 && std::abs(Green(p) - Blue(p)) <= 6) ++grey;
    }
    return static_cast<double>(grey) / image.pixels.size();
}

// The share of pixels within a few steps of one colour.
double ShareNear(const driver::Image& image, int red, int green, int blue)
{
    if (image.pixels.empty()) return 0;
    std::size_t matching = 0;
    for (std::uint32_t p : image.pixels) {
        if (std::abs(Red(p) - red) <= 4 && std::abs(Green(p) - green) <= 4 && std::abs(Blue(p) - blue) <= 4) {
            ++matching;
        }
    }
    return static_cast<double>(matching) / image.pixels.size();
}

// How many pixels of two pictures of the same size differ.
std::size_t Differences(const driver::Image& a, const driver::Image& b)
{
    if (a.pixels.size() != b.pixels.size()) return std::max(a.pixels.size(), b.pixels.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) count += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
    return count;
}

// A started program with its sensor window shown.
class PanelsEndToEndTest : public testing::Test {
protected:
    void Start(const std::string& scenario)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario));
        const std::vector<HWND> windows = program->WaitForWindows(kSensorWindow, 1);
        ASSERT_EQ(windows.size(), 1u);
        window = windows[0];
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(window); }, 10000));
        tabs = driver::ChildOfClass(window, L"SysTabControl32");
        ASSERT_NE(tabs, nullptr);
        // The large view on the left lies at the client area's corner; the depth view at the top of the right
        // column is 320 by 240 pixels.
        for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            RECT rect;
            ::GetWindowRect(child, &rect);
            ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
            if (rect.left == 0 && rect.top == 0 && rect.right - rect.left >= 480) leftView = child;
            if (rect.left > 0 && rect.top == 0 && rect.right - rect.left == 320 && rect.bottom == 240) {
                rightView = child;
            }
        }
        ASSERT_NE(leftView, nullptr);
        ASSERT_NE(rightView, nullptr);
    }
    void TearDown() override
    {
        if (!program) return;
        for (HWND sensorWindow : program->Windows(kSensorWindow)) driver::Close(sensorWindow);
        for (HWND console : program->Windows(kConsole)) driver::Close(console);
        EXPECT_EQ(program->Wait(20000), 0u);
    }

    void SelectTab(int index)
    {
        ASSERT_TRUE(driver::SelectTab(tabs, index));
        ASSERT_TRUE(driver::WaitFor([&] { return driver::SelectedTab(tabs) == index; }, 5000));
    }
    std::wstring Text(int controlId) { return driver::Text(driver::Control(window, controlId)); }

    // The accelerometer panel's reading, once all three labels show one.
    bool ReadAccelerometer(Vector* reading)
    {
        double values[3];
        int index = 0;
        for (int id : {kAccelerationX, kAccelerationY, kAccelerationZ}) {
            const std::wstring text = Text(id);
            if (text.empty() || text.back() != L'g') return false;
            values[index++] = std::wcstod(text.c_str(), nullptr);
        }
        *reading = {values[0], values[1], values[2]};
        return true;
    }

    // What the view shows now, as the screen has it.
    driver::Image Picture(HWND view)
    {
        return driver::Crop(driver::Capture(window), driver::RectInCapture(window, view));
    }
    // Waits until the view shows a picture that passes the check; keeps the last picture seen.
    bool WaitForPicture(HWND view, const std::function<bool(const driver::Image&)>& check, driver::Image* seen,
                        DWORD timeoutMs = 10000)
    {
        return driver::WaitFor(
            [&] {
                *seen = Picture(view);
                return check(*seen);
            },
            timeoutMs);
    }
    // Sends a menu command and waits until the middle of the view's picture (away from the frame-rate badge and
    // the resolution text, which change on their own) differs from the one before in more than a few pixels;
    // saves the new picture as a screenshot.
    bool CommandChangesPicture(int command, HWND view, const std::string& name, driver::Image* after)
    {
        const driver::Image before = Middle(Picture(view));
        driver::SendCommand(window, command);
        const bool changed = WaitForPicture(
            view, [&](const driver::Image& now) { return Differences(before, Middle(now)) > 200; }, after);
        e2e::Screenshot(window, name);
        return changed;
    }

    std::unique_ptr<e2e::Program> program;
    HWND window = nullptr;
    HWND tabs = nullptr;
    HWND leftView = nullptr;
    HWND rightView = nullptr;
};

TEST_F(PanelsEndToEndTest, TheAccelerometerTabShowsAboutOneGThatChangesWithTheNoise)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor level\n"));
    SelectTab(1);
    Vector first{};
    ASSERT_TRUE(driver::WaitFor([&] { return ReadAccelerometer(&first); }, 10000));
    EXPECT_NEAR(Length(first), 1.0, 0.1) << driver::Narrow(Text(kAccelerationX) + L" " + Text(kAccelerationY) +
                                                           L" " + Text(kAccelerationZ));
    const std::wstring before = Text(kAccelerationX) + Text(kAccelerationY) + Text(kAccelerationZ);
    EXPECT_TRUE(driver::WaitFor(
        [&] { return Text(kAccelerationX) + Text(kAccelerationY) + Text(kAccelerationZ) != before; }, 10000));
    e2e::Screenshot(window, "accelerometer-tab");
}

TEST_F(PanelsEndToEndTest, TheAudioTabShowsBeamAndSourceReadingsThatFollowTheSpeakers)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor speakers people=2\n"));
    SelectTab(0);
    ASSERT_TRUE(driver::WaitFor([&] { return !Text(kBeamAngle).empty() && !Text(kSourceConfidence).empty(); },
                                10000));
    const std::wstring firstBeam = Text(kBeamAngle);
    const std::wstring firstSource = Text(kSourceAngle);
    // People take turns speaking, so the readings move.
    EXPECT_TRUE(driver::WaitFor([&] { return Text(kBeamAngle) != firstBeam || Text(kSourceAngle) != firstSource; },
                                30000))
        << driver::Narrow(firstBeam + L" " + firstSource);
    const double confidence = std::wcstod(Text(kSourceConfidence).c_str(), nullptr);
    EXPECT_GE(confidence, 0.0);
    EXPECT_LE(confidence, 1.0);
    e2e::Screenshot(window, "audio-tab");
}

TEST_F(PanelsEndToEndTest, TheTiltSliderMovesTheMotorAndTheAccelerometerFollows)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor tilting people=0\n"));
    SelectTab(1);
    Vector level{};
    ASSERT_TRUE(driver::WaitFor([&] { return ReadAccelerometer(&level); }, 10000));

    SelectTab(2);
    ASSERT_TRUE(driver::WaitFor([&] { return Text(kTiltAngle) == L"0\u00B0"; }, 10000))
        << driver::Narrow(Text(kTiltAngle));
    HWND slider = driver::Control(window, kTiltSlider);
    ASSERT_NE(slider, nullptr);
    // Position 7 is 20 degrees up.
    driver::MoveSlider(slider, 7);
    EXPECT_TRUE(driver::WaitFor([&] { return Text(kTiltAngle) == L"20\u00B0"; }, 5000))
        << driver::Narrow(Text(kTiltAngle));

    SelectTab(1);
    Vector tilted{};
    EXPECT_TRUE(driver::WaitFor(
        [&] { return ReadAccelerometer(&tilted) && std::fabs(DegreesBetween(level, tilted) - 20.0) < 4.0; }, 10000))
        << "the reading turned by " << DegreesBetween(level, tilted) << " degrees";
    e2e::Screenshot(window, "tilted-20");

    SelectTab(2);
    driver::MoveSlider(slider, 54);
    EXPECT_TRUE(driver::WaitFor([&] { return Text(kTiltAngle) == L"-27\u00B0"; }, 5000));
    SelectTab(1);
    EXPECT_TRUE(driver::WaitFor(
        [&] { return ReadAccelerometer(&tilted) && std::fabs(DegreesBetween(level, tilted) - 27.0) < 4.0; }, 10000))
        << "the reading turned by " << DegreesBetween(level, tilted) << " degrees";
}

TEST_F(PanelsEndToEndTest, WithoutCameraSettingsForceOffIsDisabledAndTheCameraDialogsNeverCome)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor plain camera-settings=no\n"));
    SelectTab(2);
    HWND box = driver::Control(window, kForceOff);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(driver::IsEnabled(box));
    // The "Camera" menu is gone, so its commands find no item and do nothing.
    driver::SendCommand(window, 40037);
    driver::SendCommand(window, 40038);
    EXPECT_FALSE(driver::WaitFor([&] { return !program->Windows(kColorSettingsCaption).empty(); }, 1500));
    EXPECT_TRUE(program->Windows(kExposureSettingsCaption).empty());
    e2e::Screenshot(window, "no-camera-settings");
}

TEST_F(PanelsEndToEndTest, TheCameraMenuShowsEachDialogAtTheWindowsCornerAndCloseHidesIt)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor camera\n"));
    driver::SendCommand(window, 40037);
    std::vector<HWND> color;
    ASSERT_TRUE(driver::WaitFor(
        [&] {
            color = program->Windows(kColorSettingsCaption);
            return !color.empty() && driver::IsVisible(color[0]);
        },
        5000));
    POINT corner{0, 0};
    ::ClientToScreen(window, &corner);
    RECT rect;
    ::GetWindowRect(color[0], &rect);
    EXPECT_EQ(rect.left, corner.x);
    EXPECT_EQ(rect.top, corner.y);
    e2e::Screenshot(color[0], "color-settings");

    driver::Click(driver::Control(color[0], 20004));
    EXPECT_TRUE(driver::WaitFor([&] { return !driver::IsVisible(color[0]); }, 5000));

    driver::SendCommand(window, 40038);
    std::vector<HWND> exposure;
    ASSERT_TRUE(driver::WaitFor(
        [&] {
            exposure = program->Windows(kExposureSettingsCaption);
            return !exposure.empty() && driver::IsVisible(exposure[0]);
        },
        5000));
    e2e::Screenshot(exposure[0], "exposure-settings");
    // The caption's close button only hides it.
    driver::Close(exposure[0]);
    EXPECT_TRUE(driver::WaitFor([&] { return !driver::IsVisible(exposure[0]); }, 5000));
    EXPECT_TRUE(::IsWindow(exposure[0]));
}

TEST_F(PanelsEndToEndTest, EveryColorFormatChangesTheColorPictureAndInfraredIsGrey)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor formats people=0\n"));
    driver::Image picture;
    ASSERT_TRUE(WaitForPicture(
        leftView, [](const driver::Image& p) { return driver::CountColours(Middle(p), 0, 0, 1 << 16, 1 << 16) > 8; },
        &picture));
    EXPECT_LT(GreyShare(Middle(picture)), 0.8);

    struct Format {
        int command;
        const char* name;
    };
    const Format formats[] = {{40005, "color-rgb-1280x960"},      {40006, "color-yuv-640x480"},
                              {40007, "color-infrared-640x480"},  {40008, "color-raw-bayer-640x480"},
                              {40009, "color-raw-bayer-1280x960"}, {40004, "color-rgb-640x480"}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        EXPECT_TRUE(CommandChangesPicture(format.command, leftView, format.name, &picture));
        if (format.command == 40007) {
            EXPECT_TRUE(WaitForPicture(leftView, [](const driver::Image& p) { return GreyShare(Middle(p)) > 0.95; },
                                       &picture))
                << GreyShare(Middle(picture));
        }
    }
    EXPECT_TRUE(
        WaitForPicture(leftView, [](const driver::Image& p) { return GreyShare(Middle(p)) < 0.8; }, &picture));
}

TEST_F(PanelsEndToEndTest, RangeResolutionAndTreatmentsChangeTheDepthPicture)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor depth people=0\n"));
    driver::Image picture;
    ASSERT_TRUE(WaitForPicture(
        rightView, [](const driver::Image& p) { return driver::CountColours(Middle(p), 0, 0, 1 << 16, 1 << 16) > 4; },
        &picture));

    // Near range ends at 3 m: the far part of the floor takes the colour of depths beyond the range, which only
    // the clamping treatment gives (nothing measured keeps its own colour under every treatment).
    auto farShare = [](const driver::Image& p) { return ShareNear(Middle(p), 127, 15, 63); };
    EXPECT_TRUE(CommandChangesPicture(40014, rightView, "depth-near", &picture));
    EXPECT_TRUE(WaitForPicture(rightView, [&](const driver::Image& p) { return farShare(p) > 0.02; }, &picture))
        << farShare(picture);
    // A change of the frame-rate badge alone also changes the picture, so each treatment's own colours are waited
    // for rather than read from the first changed picture.
    auto noFarColour = [&](const driver::Image& p) { return farShare(p) < 0.005; };
    EXPECT_TRUE(CommandChangesPicture(40021, rightView, "depth-tint-unreliable", &picture));
    EXPECT_TRUE(WaitForPicture(rightView, noFarColour, &picture)) << farShare(picture);
    EXPECT_TRUE(CommandChangesPicture(40022, rightView, "depth-display-all", &picture));
    EXPECT_TRUE(WaitForPicture(rightView, noFarColour, &picture)) << farShare(picture);
    EXPECT_TRUE(CommandChangesPicture(40020, rightView, "depth-clamp-unreliable", &picture));
    EXPECT_TRUE(WaitForPicture(rightView, [&](const driver::Image& p) { return farShare(p) > 0.02; }, &picture))
        << farShare(picture);

    EXPECT_TRUE(CommandChangesPicture(40016, rightView, "depth-80x60", &picture));
    EXPECT_TRUE(CommandChangesPicture(40017, rightView, "depth-320x240", &picture));
    EXPECT_TRUE(CommandChangesPicture(40013, rightView, "depth-default-range", &picture));
    EXPECT_TRUE(WaitForPicture(rightView, noFarColour, &picture)) << farShare(picture);
}

TEST_F(PanelsEndToEndTest, HideViewHidesEachViewUntilChosenAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor hiding\n"));
    for (const auto& view : {std::make_pair(40043, leftView), std::make_pair(40045, rightView)}) {
        driver::SendCommand(window, view.first);
        EXPECT_TRUE(driver::WaitFor([&] { return !driver::IsVisible(view.second); }, 5000)) << view.first;
        e2e::Screenshot(window, view.first == 40043 ? "color-hidden" : "depth-hidden");
        driver::SendCommand(window, view.first);
        EXPECT_TRUE(driver::WaitFor([&] { return driver::IsVisible(view.second); }, 5000)) << view.first;
    }
}

TEST_F(PanelsEndToEndTest, SwitchShowsDepthOnTheLeftAndColourOnTheRightAndBackAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor switching people=0\n"));
    auto colourful = [](const driver::Image& p) { return GreyShare(Middle(p)) < 0.8; };
    auto grey = [](const driver::Image& p) { return GreyShare(Middle(p)) > 0.9; };
    driver::Image left, right;
    ASSERT_TRUE(WaitForPicture(leftView, colourful, &left));
    ASSERT_TRUE(WaitForPicture(rightView, grey, &right)) << GreyShare(Middle(right));

    driver::SendCommand(window, 40040);
    EXPECT_TRUE(WaitForPicture(leftView, grey, &left)) << GreyShare(Middle(left));
    EXPECT_TRUE(WaitForPicture(rightView, colourful, &right)) << GreyShare(Middle(right));
    e2e::Screenshot(window, "switched");

    driver::SendCommand(window, 40040);
    EXPECT_TRUE(WaitForPicture(leftView, colourful, &left));
    EXPECT_TRUE(WaitForPicture(rightView, grey, &right));
    e2e::Screenshot(window, "switched-back");
}

TEST_F(PanelsEndToEndTest, PauseFreezesAPictureUntilItIsChosenAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor pausing people=2\n"));
    for (const auto& view : {std::make_pair(40002, leftView), std::make_pair(40011, rightView)}) {
        SCOPED_TRACE(view.first);
        auto moving = [&] {
            const driver::Image first = Middle(Picture(view.second));
            ::Sleep(700);
            return Differences(first, Middle(Picture(view.second))) > 0;
        };
        EXPECT_TRUE(driver::WaitFor(moving, 10000));
        driver::SendCommand(window, view.first);
        EXPECT_TRUE(driver::WaitFor([&] { return !moving(); }, 10000));
        driver::SendCommand(window, view.first);
        EXPECT_TRUE(driver::WaitFor(moving, 10000));
    }
}

TEST_F(PanelsEndToEndTest, ForceOffBlanksTheDepthPictureUntilTheEmitterRunsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor emitter people=0\n"));
    // Nothing measured shows as the colour of depth 0 all over.
    auto blank = [](const driver::Image& p) { return ShareNear(Middle(p), 63, 63, 7) > 0.9; };
    driver::Image picture;
    ASSERT_TRUE(WaitForPicture(rightView, [&](const driver::Image& p) { return !blank(p); }, &picture));
    SelectTab(2);
    HWND box = driver::Control(window, kForceOff);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(driver::IsEnabled(box));
    driver::Click(box);
    EXPECT_TRUE(driver::WaitFor([&] { return driver::IsChecked(box); }, 5000));
    EXPECT_TRUE(WaitForPicture(rightView, blank, &picture)) << ShareNear(Middle(picture), 63, 63, 7);
    e2e::Screenshot(window, "emitter-off");
    driver::Click(box);
    EXPECT_TRUE(WaitForPicture(rightView, [&](const driver::Image& p) { return !blank(p); }, &picture));
}

TEST_F(PanelsEndToEndTest, TheSaturationSliderTurnsTheColourPictureGreyAndResetBringsTheColourBack)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor saturation people=0\n"));
    driver::Image picture;
    ASSERT_TRUE(
        WaitForPicture(leftView, [](const driver::Image& p) { return GreyShare(Middle(p)) < 0.8; }, &picture));
    driver::SendCommand(window, 40037);
    std::vector<HWND> dialogs;
    ASSERT_TRUE(driver::WaitFor(
        [&] {
            dialogs = program->Windows(kColorSettingsCaption);
            return !dialogs.empty() && driver::IsVisible(dialogs[0]);
        },
        5000));
    HWND dialog = dialogs[0];
    driver::MoveSlider(driver::Control(dialog, 20016), 0);
    // The dialog lies over the view; out of the way, the picture shows.
    driver::Click(driver::Control(dialog, 20004));
    ASSERT_TRUE(driver::WaitFor([&] { return !driver::IsVisible(dialog); }, 5000));
    EXPECT_TRUE(
        WaitForPicture(leftView, [](const driver::Image& p) { return GreyShare(Middle(p)) > 0.95; }, &picture))
        << GreyShare(Middle(picture));
    e2e::Screenshot(window, "saturation-0");

    driver::SendCommand(window, 40037);
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(dialog); }, 5000));
    driver::Click(driver::Control(dialog, 20005));
    driver::Click(driver::Control(dialog, 20004));
    ASSERT_TRUE(driver::WaitFor([&] { return !driver::IsVisible(dialog); }, 5000));
    EXPECT_TRUE(
        WaitForPicture(leftView, [](const driver::Image& p) { return GreyShare(Middle(p)) < 0.8; }, &picture));
}

}  // namespace
