// Menu 101 as the executable carries it, item by item, and the menu commands' state machine on a real window menu.
#include "sensorwindow/MenuCommands.win32.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One entry of a menu: a command item, or a sub-menu (command 0) with its own entries.
struct Entry {
    // ExpectMenu tells the two kinds apart by this number alone, so a command item whose number
    // were 0 would be checked as a sub-menu.
    unsigned command;
    const wchar_t* text;
    std::vector<Entry> items;
};

// The order is part of the expectation, since ExpectMenu compares entry i with the item at
// position i. The tests below also address menus by position: "Depth Stream" is 1 and its "Range
// Mode" is (1, 1), so a moved entry changes those numbers too.
const std::vector<Entry> kMenu = {
    {0, L"Color Stream",
     {{ID_COLOR_PAUSE, L"Pause", {}},
      {0, L"Resolution",
       {{ID_COLOR_RGB_640, L"RgbResolution640x480Fps30", {}},
        {ID_COLOR_RGB_1280, L"RgbResolution1280x960Fps12", {}},
        {ID_COLOR_YUV_640, L"YuvResolution640x480Fps15", {}},
        {ID_COLOR_INFRARED_640, L"InfraredResolution640x480Fps30", {}},
        {ID_COLOR_BAYER_640, L"RawBayerResolution640x480Fps30", {}},
        {ID_COLOR_BAYER_1280, L"RawBayerResolution1280x960Fps12", {}}}},
      {ID_COLOR_HIDE_VIEW, L"HideView", {}}}},
    {0, L"Depth Stream",
     {{ID_DEPTH_PAUSE, L"Pause", {}},
      {0, L"Range Mode", {{ID_DEPTH_RANGE_DEFAULT, L"Default", {}}, {ID_DEPTH_RANGE_NEAR, L"Near", {}}}},
      {0, L"Resolution",
       {{ID_DEPTH_640X480, L"Resolution640x480Fps30", {}},
        {ID_DEPTH_320X240, L"Resolution320x240Fps30", {}},
        {ID_DEPTH_80X60, L"Resolution80x60Fps30", {}}}},
      {0, L"Depth Treatment",
       {{ID_DEPTH_CLAMP, L"ClampUnreliableDepths", {}},
        {ID_DEPTH_TINT, L"TintUnreliableDepths", {}},
        {ID_DEPTH_ALL, L"DisplayAllDepths", {}}}},
      {ID_DEPTH_HIDE_VIEW, L"HideView", {}}}},
    {0, L"Skeleton Stream",
     {{ID_SKELETON_PAUSE, L"Pause", {}},
      {0, L"Tracking Mode", {{ID_TRACKING_DEFAULT, L"Default", {}}, {ID_TRACKING_SEATED, L"Seated", {}}}},
      {0, L"Chooser Mode",
       {{ID_CHOOSER_DEFAULT, L"DefaultSystemTracking", {}},
        {ID_CHOOSER_CLOSEST1, L"Closest1Player", {}},
        {ID_CHOOSER_CLOSEST2, L"Closest2Player", {}},
        {ID_CHOOSER_STICKY1, L"Sticky1Player", {}},
        {ID_CHOOSER_STICKY2, L"Sticky2Player", {}},
        {ID_CHOOSER_ACTIVE1, L"MostActive1Player", {}},
        {ID_CHOOSER_ACTIVE2, L"MostActive2Player", {}}}}}},
    {0, L"Camera", {{ID_CAMERA_COLOR, L"Color Settings...", {}}, {ID_CAMERA_EXPOSURE, L"Exposure Settings...", {}}}},
    {0, L"Views", {{ID_VIEWS_SWITCH, L"Switch", {}}}},
};

// Walks the menu and the expected entries side by side and calls itself for each sub-menu, adding
// the caption to the path so that a failure names its place. A failed ASSERT leaves just the
// current call: a broken sub-menu ends its own check, and the caller goes on with its next item.
void ExpectMenu(HMENU menu, const std::vector<Entry>& entries, const std::wstring& path)
{
    // Also catches a plain item where a sub-menu is expected, because Windows then reports a null
    // hSubMenu, which the recursion passes in here.
    ASSERT_NE(menu, nullptr) << path;
    // The counts must agree before the loop: a surplus item would otherwise go unnoticed, and a
    // missing one would show up as a failed query.
    ASSERT_EQ(::GetMenuItemCount(menu), static_cast<int>(entries.size())) << path;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& expected = entries[i];
        // Room for 63 characters and the terminator; the longest text in kMenu,
        // "RawBayerResolution1280x960Fps12", has 31. A longer text would arrive cut off and fail
        // the comparison.
        wchar_t text[64] = {};
        // Made anew for each item, because the call overwrites cch with the length of the text it
        // copied.
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU | MIIM_STATE;
        info.dwTypeData = text;
        info.cch = 64;
        // TRUE asks by position. Sub-menus have no command number to look them up by, and the
        // position is itself being checked.
        ASSERT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) << path << i;
        const std::wstring where = path + L"/" + expected.text;
        EXPECT_EQ(std::wstring(text), expected.text) << path << " position " << i;
        // Nothing starts checked or greyed; the window checks the radio groups' defaults itself.
        EXPECT_EQ(info.fState & (MFS_CHECKED | MFS_GRAYED), 0u) << where;
        if (expected.command == 0) {
            ExpectMenu(info.hSubMenu, expected.items, where);
        } else {
            // A command item that opened a sub-menu would never send its command, so the null
            // handle is checked along with the number.
            EXPECT_EQ(info.hSubMenu, nullptr) << where;
            EXPECT_EQ(info.wID, expected.command) << where;
        }
    }
}

TEST(SensorMenuResource, EveryItemHasItsPlaceTextAndCommandNumber)
{
    // This menu belongs to no window, so the test has to destroy it itself; that takes its
    // sub-menus with it.
    HMENU menu = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_SENSOR_MENU));
    ExpectMenu(menu, kMenu, L"");
    ::DestroyMenu(menu);
}

// A window with menu 101 and the default checks, as a sensor window starts.
class WindowMenuTest : public testing::Test {
protected:
    // Runs before each test. If an assertion here fails, GoogleTest skips the test's body but
    // still calls TearDown.
    void SetUp() override
    {
        // The class stays registered for the life of the process, so from the second test on the
        // registration is refused and the window uses the first one. The result is therefore not
        // checked.
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"MenuCommandsTestWindow";
        ::RegisterClassW(&windowClass);
        // The loaded menu becomes the window's own and goes when the window is destroyed, which is
        // why TearDown does not destroy it separately.
        window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                   ::LoadMenuW(windowClass.hInstance, MAKEINTRESOURCEW(IDR_SENSOR_MENU)),
                                   windowClass.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        menu = ::GetMenu(window);
        for (const menu::RadioGroup& group : menu::kRadioGroups) {
            // Checks the default and clears every other item whose number lies from first to last.
            // It fails if the default is not in the menu.
            ASSERT_TRUE(::CheckMenuRadioItem(menu, group.first, group.last, group.defaultItem, MF_BYCOMMAND));
        }
    }
    void TearDown() override { ::DestroyWindow(window); }

    // Ask for commands that are in the menu: for a missing one GetMenuState returns all bits set,
    // which reads as checked.
    bool Checked(unsigned command) { return (::GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    // Sub-menus have no command number, so they are found by two positions, both counted from 0:
    // first on the bar, then inside that menu.
    bool Greyed(int topLevel, int position)
    {
        return (::GetMenuState(::GetSubMenu(menu, topLevel), position, MF_BYPOSITION) & MF_GRAYED) != 0;
    }

    HWND window = nullptr;
    HMENU menu = nullptr;
};

TEST_F(WindowMenuTest, DepthPauseGreysItsThreeSubMenusAndUnpausingEnablesThem)
{
    // The command toggles, and previousState holds the check as it was before the call: false
    // here, true when the same command comes again below.
    menu::PreparedCommand prepared = menu::PrepareCommand(window, ID_DEPTH_PAUSE);
    EXPECT_TRUE(prepared.execute);
    EXPECT_FALSE(prepared.previousState);
    EXPECT_TRUE(Checked(ID_DEPTH_PAUSE));
    // Positions 1 to 3 are "Range Mode", "Resolution" and "Depth Treatment". "Pause" at 0 has to
    // stay usable, or the stream could not be resumed.
    EXPECT_TRUE(Greyed(1, 1));
    EXPECT_TRUE(Greyed(1, 2));
    EXPECT_TRUE(Greyed(1, 3));
    // "Resolution" of the colour stream: pausing one stream leaves the menus of another alone.
    EXPECT_FALSE(Greyed(0, 1));

    prepared = menu::PrepareCommand(window, ID_DEPTH_PAUSE);
    EXPECT_TRUE(prepared.execute);
    EXPECT_TRUE(prepared.previousState);
    EXPECT_FALSE(Checked(ID_DEPTH_PAUSE));
    EXPECT_FALSE(Greyed(1, 1));
    EXPECT_FALSE(Greyed(1, 2));
    EXPECT_FALSE(Greyed(1, 3));
}

TEST_F(WindowMenuTest, RadioItemsReplaceTheCheckOfTheirGroupAndTheCheckedOneDoesNothing)
{
    // The default set by SetUp, so the change below starts from a known check.
    EXPECT_TRUE(Checked(ID_DEPTH_640X480));
    // The depth resolutions stand in the menu in the reverse order of their command numbers.
    EXPECT_TRUE(menu::PrepareCommand(window, ID_DEPTH_80X60).execute);
    EXPECT_TRUE(Checked(ID_DEPTH_80X60));
    EXPECT_FALSE(Checked(ID_DEPTH_320X240));
    EXPECT_FALSE(Checked(ID_DEPTH_640X480));
    // Choosing the checked item again reports nothing to execute and, unlike the pause command,
    // does not clear the check.
    EXPECT_FALSE(menu::PrepareCommand(window, ID_DEPTH_80X60).execute);
    EXPECT_TRUE(Checked(ID_DEPTH_80X60));

    EXPECT_TRUE(menu::PrepareCommand(window, ID_COLOR_BAYER_1280).execute);
    EXPECT_TRUE(Checked(ID_COLOR_BAYER_1280));
    EXPECT_FALSE(Checked(ID_COLOR_RGB_640));
    // Other groups keep their checks.
    EXPECT_TRUE(Checked(ID_DEPTH_RANGE_DEFAULT));
    EXPECT_TRUE(Checked(ID_CHOOSER_DEFAULT));
}

TEST_F(WindowMenuTest, ActionsAndForceOffRunAndUnknownCommandsDoNot)
{
    EXPECT_TRUE(menu::PrepareCommand(window, ID_VIEWS_SWITCH).execute);
    EXPECT_TRUE(menu::PrepareCommand(window, ID_CAMERA_EXPOSURE).execute);
    // This command is not among the entries of kMenu, yet it runs; the tests without a menu rely
    // on the same exception.
    EXPECT_TRUE(menu::PrepareCommand(window, ID_FORCE_EMITTER_OFF).execute);
    EXPECT_FALSE(menu::PrepareCommand(window, 40001).execute);
    EXPECT_FALSE(menu::PrepareCommand(window, 0).execute);

    // Without the "Camera" menu its commands are not in the menu and are ignored; the greyed sub-menus keep their
    // places, which all lie before it.
    ASSERT_TRUE(::RemoveMenu(menu, 3, MF_BYPOSITION));
    // The same kind of command ran above while its menu was there, so being present in the menu
    // decides, not the number.
    EXPECT_FALSE(menu::PrepareCommand(window, ID_CAMERA_COLOR).execute);
    EXPECT_TRUE(menu::PrepareCommand(window, ID_VIEWS_SWITCH).execute);
    EXPECT_TRUE(menu::PrepareCommand(window, ID_SKELETON_PAUSE).execute);
    // "Tracking Mode" and "Chooser Mode" of the skeleton menu, which stays at position 2 because
    // the removed menu stood at 3.
    EXPECT_TRUE(Greyed(2, 1));
    EXPECT_TRUE(Greyed(2, 2));
}

TEST_F(WindowMenuTest, AWindowWithoutAMenuRunsOnlyForceOff)
{
    ::SetMenu(window, nullptr);
    // With the menu detached, destroying the window no longer destroys it, hence the DestroyMenu
    // at the end of this test.
    EXPECT_FALSE(menu::PrepareCommand(window, ID_COLOR_PAUSE).execute);
    EXPECT_FALSE(menu::PrepareCommand(window, ID_VIEWS_SWITCH).execute);
    EXPECT_TRUE(menu::PrepareCommand(window, ID_FORCE_EMITTER_OFF).execute);
    EXPECT_TRUE(menu::PrepareCommand(static_cast<HWND>(nullptr), ID_FORCE_EMITTER_OFF).execute);
    ::DestroyMenu(menu);
}

// A window that holds menu 101, as a sensor window's dialog does.
class MenuWindow {
public:
    // Uses the system's STATIC class, so unlike the fixture above it needs no class of its own.
    MenuWindow()
    {
        window = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                   ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_SENSOR_MENU)),
                                   ::GetModuleHandleW(nullptr), nullptr);
    }
    // Destroys the menu with the window.
    ~MenuWindow() { ::DestroyWindow(window); }
    // A copy would destroy the same window a second time.
    MenuWindow(const MenuWindow&) = delete;
    MenuWindow& operator=(const MenuWindow&) = delete;

    HWND window;
};

TEST(WindowMenuSetUpTest, TheCameraMenuTakenOffTheBarIsDestroyed)
{
    MenuWindow owner;
    HMENU bar = ::GetMenu(owner.window);
    ASSERT_NE(bar, nullptr);
    // Taken before the removal, since position 3 belongs to "Views" afterwards.
    HMENU camera = ::GetSubMenu(bar, 3);
    ASSERT_TRUE(::IsMenu(camera));

    menu::RemoveCameraMenu(owner.window);
    EXPECT_EQ(::GetMenuItemCount(bar), 4);
    // Taking a sub-menu off the bar with RemoveMenu alone would leave its handle valid; it has to
    // be destroyed as well.
    EXPECT_FALSE(::IsMenu(camera)) << "the Camera menu is left allocated";
    // "Views" moves up; a window without a menu is left alone.
    wchar_t text[16] = {};
    ::GetMenuStringW(bar, 3, text, 16, MF_BYPOSITION);
    EXPECT_STREQ(text, L"Views");
    menu::RemoveCameraMenu(nullptr);
}

TEST(WindowMenuSetUpTest, DefaultChecksAreOneItemOfEveryRadioGroup)
{
    MenuWindow owner;
    menu::CheckDefaultItems(owner.window);
    HMENU bar = ::GetMenu(owner.window);
    for (const menu::RadioGroup& group : menu::kRadioGroups) {
        // The range includes last. Each number in it has to be an item of the menu, as a missing
        // one would read as checked.
        for (unsigned item = group.first; item <= group.last; ++item) {
            const bool checked = (::GetMenuState(bar, item, MF_BYCOMMAND) & MF_CHECKED) != 0;
            EXPECT_EQ(checked, item == group.defaultItem) << item;
        }
    }
}

}  // namespace
