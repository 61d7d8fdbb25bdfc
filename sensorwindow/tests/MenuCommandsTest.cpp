// The menu's state machine and every command's effect, on a model of menu 101 and fake streams.
#include "sensorwindow/MenuCommands.h"

#include "runtime/testing/TestSensor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using menu::PreparedCommand;
using menu::SubMenuPosition;

// Menu 101 as the window has it: the items of each sub-menu, by their command numbers, and the sub-menus by position.
class FakeMenu final : public menu::CommandMenu {
public:
    // The order matters: items come first, because CheckRadioItem refuses a command that AddItems
    // has not entered, and the default of each radio group is checked last.
    FakeMenu()
    {
        // The position {-1, -1} becomes a key that is never entered in `enabled`, so these items
        // belong to no sub-menu that can be greyed.
        AddItems({ID_COLOR_PAUSE, ID_COLOR_HIDE_VIEW}, {-1, -1});
        AddItems({ID_COLOR_RGB_640, ID_COLOR_RGB_1280, ID_COLOR_YUV_640, ID_COLOR_INFRARED_640, ID_COLOR_BAYER_640,
                  ID_COLOR_BAYER_1280},
                 {0, 1});
        AddItems({ID_DEPTH_PAUSE, ID_DEPTH_HIDE_VIEW}, {-1, -1});
        AddItems({ID_DEPTH_RANGE_DEFAULT, ID_DEPTH_RANGE_NEAR}, {1, 1});
        AddItems({ID_DEPTH_640X480, ID_DEPTH_320X240, ID_DEPTH_80X60}, {1, 2});
        AddItems({ID_DEPTH_CLAMP, ID_DEPTH_TINT, ID_DEPTH_ALL}, {1, 3});
        AddItems({ID_SKELETON_PAUSE}, {-1, -1});
        AddItems({ID_TRACKING_DEFAULT, ID_TRACKING_SEATED}, {2, 1});
        AddItems({ID_CHOOSER_DEFAULT, ID_CHOOSER_CLOSEST1, ID_CHOOSER_CLOSEST2, ID_CHOOSER_STICKY1,
                  ID_CHOOSER_STICKY2, ID_CHOOSER_ACTIVE1, ID_CHOOSER_ACTIVE2},
                 {2, 2});
        AddItems({ID_CAMERA_COLOR, ID_CAMERA_EXPOSURE, ID_VIEWS_SWITCH}, {-1, -1});
        for (SubMenuPosition subMenu : {SubMenuPosition{0, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}}) {
            enabled[Key(subMenu)] = true;
        }
        // The window checks each group's default item at start-up.
        for (const menu::RadioGroup& group : menu::kRadioGroups) {
            CheckRadioItem(group.first, group.last, group.defaultItem);
        }
        // Drops the radio calls just recorded, so that `calls` holds what a test's own commands do
        // and can be compared with an exact list.
        calls.clear();
    }

    // False means the menu has no such item, and `isChecked` is then left unwritten. Reads are not
    // recorded, so a test that expects `calls` to be empty still allows a look at the check mark.
    bool ReadChecked(unsigned command, bool* isChecked) override
    {
        if (!items.count(command)) return false;
        *isChecked = checked[command];
        return true;
    }
    bool SetChecked(unsigned command, bool on) override
    {
        // The three calls that change the menu record themselves before they can fail, so a
        // refused attempt shows up in `calls` too.
        calls.push_back("check " + std::to_string(command));
        if (!items.count(command) || failing == "check") return false;
        checked[command] = on;
        return true;
    }
    bool EnableSubMenu(SubMenuPosition subMenu, bool on) override
    {
        calls.push_back("enable " + Key(subMenu));
        if (!enabled.count(Key(subMenu)) || failing == "enable") return false;
        enabled[Key(subMenu)] = on;
        return true;
    }
    // Like the platform's radio check: the items of the range that share the sub-menu of the chosen one.
    bool CheckRadioItem(unsigned first, unsigned last, unsigned command) override
    {
        calls.push_back("radio " + std::to_string(command));
        if (!items.count(command) || command < first || command > last || failing == "radio") return false;
        // An id in the range that has no item, or sits in another sub-menu, keeps its state.
        // Choosing ID_CHOOSER_STICKY2 checks it and unchecks the other six items with the key
        // "2.2".
        for (unsigned id = first; id <= last; ++id) {
            if (items.count(id) && items[id] == items[command]) checked[id] = id == command;
        }
        return true;
    }

    bool IsChecked(unsigned command) { return checked.at(command); }
    bool IsEnabled(SubMenuPosition subMenu) { return enabled.at(Key(subMenu)); }
    // The result follows the order of the arguments. An id the menu lacks makes `at` throw instead
    // of passing for unchecked.
    std::vector<unsigned> CheckedOf(std::initializer_list<unsigned> ids)
    {
        std::vector<unsigned> result;
        for (unsigned id : ids) {
            if (checked.at(id)) result.push_back(id);
        }
        return result;
    }
    // The keys come out in the map's string order, "1.1" before "1.2", whatever order they were
    // greyed in, so expected lists must be sorted the same way.
    std::vector<std::string> Greyed()
    {
        std::vector<std::string> result;
        for (const auto& entry : enabled) {
            if (!entry.second) result.push_back(entry.first);
        }
        return result;
    }

    std::vector<std::string> calls;
    // Set to "check", "radio" or "enable", it makes calls of that kind return false and change
    // nothing. It holds one kind at a time, and ReadChecked ignores it.
    std::string failing;

private:
    // One text serves as map key, item group and log text: {1, 2} becomes "1.2".
    static std::string Key(SubMenuPosition subMenu)
    {
        return std::to_string(subMenu.topLevel) + "." + std::to_string(subMenu.position);
    }
    void AddItems(std::initializer_list<unsigned> ids, SubMenuPosition subMenu)
    {
        for (unsigned id : ids) {
            items[id] = Key(subMenu);
            checked[id] = false;
        }
    }

    // The sub-menu key of each command. Having an entry is what makes a command exist for the
    // calls above, and equal keys make two items radio neighbours.
    std::map<unsigned, std::string> items;
    std::map<unsigned, bool> checked;
    std::map<std::string, bool> enabled;
};

// The colour stream writes its format into the view attached to it, which is how a test sees where
// a format went; the depth stream leaves `imageType` alone.
struct FakeView {
    std::int32_t imageType = runtime::kImageColor;
    std::string name;
};

// `log` must be set before a pause or a reopen, which write to it unchecked. `hideView` is a plain
// field, so setting it leaves no line there.
struct FakeColorStream {
    FakeView* viewer = nullptr;
    bool paused = false;
    bool hideView = false;
    std::int32_t imageType = runtime::kImageColor;
    std::int32_t imageResolution = runtime::kResolution640x480;
    std::vector<std::string>* log = nullptr;
    runtime::ResultCode reopenResult = runtime::kOk;

    void SetPaused(bool on)
    {
        paused = on;
        log->push_back(std::string("colour paused ") + (on ? "on" : "off"));
    }
    // Returns the preset result without touching the fields, so putting the earlier format back
    // after a refusal is left to the command under test.
    runtime::ResultCode ReopenStream()
    {
        log->push_back("colour reopen " + std::to_string(imageType) + " " + std::to_string(imageResolution));
        return reopenResult;
    }
    // The view takes over the stream's current format as it is attached; null detaches. The
    // earlier view goes back to the caller, since the stream keeps no other trace of it.
    FakeView* AttachViewer(FakeView* view)
    {
        FakeView* previous = viewer;
        viewer = view;
        if (view) view->imageType = imageType;
        return previous;
    }
};

struct FakeDepthStream {
    FakeView* viewer = nullptr;
    bool paused = false;
    bool hideView = false;
    bool nearMode = false;
    std::int32_t depthTreatment = 0;
    std::int32_t imageResolution = runtime::kResolution640x480;
    // While this is invalid the stream counts as closed, and a change of depth range sends it no
    // flags.
    runtime::StreamHandle streamHandle = runtime::InvalidStream();
    runtime::Sensor* sensor = nullptr;
    std::vector<std::string>* log = nullptr;
    runtime::ResultCode openResult = runtime::kOk;

    void SetPaused(bool on)
    {
        paused = on;
        log->push_back(std::string("depth paused ") + (on ? "on" : "off"));
    }
    // A failed open keeps the earlier resolution, so `imageResolution` tells what is still
    // delivered: with 1 in place, a refused open with 0 leaves it at 1.
    runtime::ResultCode OpenWithResolution(std::int32_t resolution)
    {
        log->push_back("depth open " + std::to_string(resolution));
        if (runtime::Succeeded(openResult)) imageResolution = resolution;
        return openResult;
    }
    FakeView* AttachViewer(FakeView* view)
    {
        FakeView* previous = viewer;
        viewer = view;
        return previous;
    }
};

struct FakeSkeletonStream {
    bool paused = false;
    bool nearRange = false;
    bool seated = false;
    std::int32_t chooserMode = 0;
    std::vector<std::string>* log = nullptr;

    void SetPaused(bool on)
    {
        paused = on;
        log->push_back(std::string("skeleton paused ") + (on ? "on" : "off"));
    }
    // The line names the settings in force at the start: seated without near range in mode 6 gives
    // "skeleton start seated mode 6".
    runtime::ResultCode Start()
    {
        log->push_back("skeleton start" + std::string(nearRange ? " near" : "") + (seated ? " seated" : "") +
                       " mode " + std::to_string(chooserMode));
        return runtime::kOk;
    }
};

struct FakeDialog {
    std::string name;
    std::vector<std::string>* log = nullptr;
    void Show() { log->push_back("show " + name); }
};

// ExecuteCommand is a template over this type, so the member names must be the ones it uses. Null
// stands for a part the window does not have. The fixture fills the members by position, so their
// order matters as well.
struct FakeContext {
    runtime::Sensor* sensor = nullptr;
    FakeView* colorView = nullptr;
    FakeView* depthView = nullptr;
    FakeColorStream* colorStream = nullptr;
    FakeDepthStream* depthStream = nullptr;
    FakeSkeletonStream* skeletonStream = nullptr;
    FakeDialog* colorSettingsDialog = nullptr;
    FakeDialog* exposureSettingsDialog = nullptr;
};

// A sensor window's menu and command targets, as they stand after start-up.
class MenuCommands : public testing::Test {
protected:
    // The sensor, streams and dialogs share one log, so a test can check the order of effects
    // across them.
    MenuCommands()
    {
        sensor.sharedLog = &log;
        colorStream.log = &log;
        depthStream.log = &log;
        skeletonStream.log = &log;
        colorDialog.log = &log;
        exposureDialog.log = &log;
        colorStream.AttachViewer(&colorView);
        depthStream.AttachViewer(&depthView);
        depthStream.sensor = &sensor;
        // A made-up value that marks the stream as open; it comes back in log lines such as "flags
        // 7 131072".
        depthStream.streamHandle = reinterpret_cast<runtime::StreamHandle>(std::uintptr_t{7});
        context = {&sensor, &colorView, &depthView, &colorStream, &depthStream, &skeletonStream, &colorDialog,
                   &exposureDialog};
    }

    // What WM_COMMAND does with a menu item or the "Force off" box.
    bool Choose(unsigned command, std::uint16_t highWord = 0)
    {
        const PreparedCommand prepared = menu::PrepareCommand(&windowMenu, command);
        if (prepared.execute) {
            // Packed as WM_COMMAND does it: a high word of 1 lands in bit 16, above the command
            // number in the low 16 bits.
            const std::uintptr_t wParam = (std::uintptr_t{highWord} << 16) | command;
            menu::ExecuteCommand(wParam, &context, prepared.previousState, highWord);
            // Must follow the execution, because only then is it known which format the stream
            // delivers. After a refusal the check goes back from the chosen item to that format's
            // item.
            menu::CheckDeliveredFormat(&windowMenu, command, &context);
        }
        // Tells whether the command ran, not whether the sensor accepted it: a refused colour
        // format still gives true.
        return prepared.execute;
    }

    std::vector<std::string> log;
    FakeMenu windowMenu;
    runtime_testing::TestSensor sensor;
    FakeView colorView{runtime::kImageColor, "left"};
    FakeView depthView{runtime::kImageColor, "right"};
    FakeColorStream colorStream;
    FakeDepthStream depthStream;
    FakeSkeletonStream skeletonStream;
    FakeDialog colorDialog{"colour settings"};
    FakeDialog exposureDialog{"exposure settings"};
    FakeContext context;
};

TEST_F(MenuCommands, TogglesFlipTheirCheckMarkAndGreyTheirSubMenusWhileChecked)
{
    struct Case {
        unsigned toggle;
        std::vector<std::string> greyed;
        std::vector<std::string> effects;
    };
    // Each toggle is chosen twice, so `effects` lists the "on" and the "off" line together and the
    // menu is back at its start for the next case. The hide toggles expect no lines, as their flag
    // is not logged.
    const Case cases[] = {
        {ID_COLOR_PAUSE, {"0.1"}, {"colour paused on", "colour paused off"}},
        {ID_DEPTH_PAUSE, {"1.1", "1.2", "1.3"}, {"depth paused on", "depth paused off"}},
        {ID_DEPTH_HIDE_VIEW, {"1.2"}, {}},
        {ID_SKELETON_PAUSE, {"2.1", "2.2"}, {"skeleton paused on", "skeleton paused off"}},
        {ID_COLOR_HIDE_VIEW, {"0.1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle);
        log.clear();
        ASSERT_TRUE(Choose(c.toggle));
        EXPECT_TRUE(windowMenu.IsChecked(c.toggle));
        EXPECT_EQ(windowMenu.Greyed(), c.greyed);
        ASSERT_TRUE(Choose(c.toggle));
        EXPECT_FALSE(windowMenu.IsChecked(c.toggle));
        EXPECT_TRUE(windowMenu.Greyed().empty());
        EXPECT_EQ(log, c.effects);
    }
}

TEST_F(MenuCommands, HideViewSetsTheStreamsFlagFromTheCheckMark)
{
    Choose(ID_COLOR_HIDE_VIEW);
    Choose(ID_DEPTH_HIDE_VIEW);
    EXPECT_TRUE(colorStream.hideView);
    EXPECT_TRUE(depthStream.hideView);
    Choose(ID_DEPTH_HIDE_VIEW);
    EXPECT_TRUE(colorStream.hideView);
    EXPECT_FALSE(depthStream.hideView);
}

TEST_F(MenuCommands, TheColorTogglesShareTheResolutionSubMenuAndTheLastChangeDecides)
{
    Choose(ID_COLOR_HIDE_VIEW);
    EXPECT_FALSE(windowMenu.IsEnabled({0, 1}));
    // Both toggles write the one enabled state of sub-menu "0.1"; nothing counts how many of them
    // want it grey.
    Choose(ID_COLOR_PAUSE);
    Choose(ID_COLOR_PAUSE);
    // The view is still hidden, yet unpausing enabled the sub-menu again.
    EXPECT_TRUE(windowMenu.IsChecked(ID_COLOR_HIDE_VIEW));
    EXPECT_TRUE(colorStream.hideView);
    EXPECT_TRUE(windowMenu.IsEnabled({0, 1}));
}

TEST_F(MenuCommands, DepthPauseAndHideViewOverlapOnTheResolutionSubMenu)
{
    // Pausing greys "1.1", "1.2" and "1.3", and hiding greys "1.2" once more. Showing the view
    // again enables "1.2" although depth is still paused, which leaves the other two.
    Choose(ID_DEPTH_PAUSE);
    Choose(ID_DEPTH_HIDE_VIEW);
    Choose(ID_DEPTH_HIDE_VIEW);
    EXPECT_EQ(windowMenu.Greyed(), (std::vector<std::string>{"1.1", "1.3"}));
}

TEST_F(MenuCommands, ARadioItemChecksItselfAloneInItsGroupAndRuns)
{
    EXPECT_TRUE(Choose(ID_CHOOSER_STICKY2));
    EXPECT_THAT(windowMenu.CheckedOf({ID_CHOOSER_DEFAULT, ID_CHOOSER_CLOSEST1, ID_CHOOSER_CLOSEST2,
                                      ID_CHOOSER_STICKY1, ID_CHOOSER_STICKY2, ID_CHOOSER_ACTIVE1,
                                      ID_CHOOSER_ACTIVE2}),
                testing::ElementsAre(ID_CHOOSER_STICKY2));
    // The other groups keep their defaults.
    EXPECT_TRUE(windowMenu.IsChecked(ID_TRACKING_DEFAULT));
    EXPECT_TRUE(Choose(ID_DEPTH_80X60));
    EXPECT_THAT(windowMenu.CheckedOf({ID_DEPTH_640X480, ID_DEPTH_320X240, ID_DEPTH_80X60}),
                testing::ElementsAre(ID_DEPTH_80X60));
}

TEST_F(MenuCommands, ChoosingTheCheckedItemChangesNothingAndCallsNothing)
{
    for (const menu::RadioGroup& group : menu::kRadioGroups) {
        // The menu's constructor checked these defaults, so PrepareCommand finds them already
        // chosen and nothing is executed.
        EXPECT_FALSE(Choose(group.defaultItem)) << group.defaultItem;
    }
    Choose(ID_CHOOSER_CLOSEST1);
    log.clear();
    windowMenu.calls.clear();
    EXPECT_FALSE(Choose(ID_CHOOSER_CLOSEST1));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(windowMenu.calls.empty());
    EXPECT_TRUE(windowMenu.IsChecked(ID_CHOOSER_CLOSEST1));
}

TEST_F(MenuCommands, ActionsRunWithoutTouchingTheMenu)
{
    EXPECT_TRUE(Choose(ID_CAMERA_COLOR));
    EXPECT_TRUE(Choose(ID_CAMERA_EXPOSURE));
    EXPECT_TRUE(windowMenu.calls.empty());
    EXPECT_THAT(log, testing::ElementsAre("show colour settings", "show exposure settings"));
}

TEST_F(MenuCommands, ForceOffRunsWithoutAMenuAndHandsTheBoxStateToTheEmitter)
{
    // The fake menu has no item with this number, so the command has to pass without the lookup
    // that turns unknown numbers away. The box state comes out as the number in the log line.
    EXPECT_TRUE(Choose(ID_FORCE_EMITTER_OFF, 1));
    EXPECT_TRUE(Choose(ID_FORCE_EMITTER_OFF, 0));
    EXPECT_TRUE(windowMenu.calls.empty());
    const PreparedCommand withoutMenu = menu::PrepareCommand(nullptr, ID_FORCE_EMITTER_OFF);
    EXPECT_TRUE(withoutMenu.execute);
    EXPECT_FALSE(withoutMenu.previousState);
    EXPECT_THAT(log, testing::ElementsAre("emitter off 1", "emitter off 0"));
}

TEST_F(MenuCommands, CommandsWithoutAMenuItemOrWithoutAMenuAreIgnored)
{
    EXPECT_FALSE(Choose(40001));
    EXPECT_FALSE(Choose(ID_DEPTH_320X240 + 100));
    EXPECT_FALSE(menu::PrepareCommand(nullptr, ID_COLOR_PAUSE).execute);
    // Unlike the "Force off" box, the view switch is a menu item, so it is ignored when there is
    // no menu.
    EXPECT_FALSE(menu::PrepareCommand(nullptr, ID_VIEWS_SWITCH).execute);
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuCommands, AFailingMenuCallCancelsTheCommand)
{
    // Pausing depth greys its sub-menus before it sets its own check mark, so a failure at "1.1"
    // leaves the mark off and "1.2" and "1.3" untouched.
    windowMenu.failing = "enable";
    EXPECT_FALSE(Choose(ID_DEPTH_PAUSE));
    EXPECT_FALSE(windowMenu.IsChecked(ID_DEPTH_PAUSE));
    // The first failure stops the step.
    EXPECT_THAT(windowMenu.calls, testing::ElementsAre("enable 1.1"));

    windowMenu.failing = "check";
    EXPECT_FALSE(Choose(ID_SKELETON_PAUSE));
    // A radio item whose check cannot move must not run either, or tracking would be seated while
    // the menu still shows the default.
    windowMenu.failing = "radio";
    EXPECT_FALSE(Choose(ID_TRACKING_SEATED));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(skeletonStream.seated);
}

TEST_F(MenuCommands, ColorFormatsSetTypeAndResolutionOnStreamAndViewThenReopen)
{
    struct Case {
        unsigned command;
        std::int32_t type;
        std::int32_t resolution;
    };
    // ID_COLOR_RGB_640 has to come last: it is checked at start-up, so choosing it first would be
    // ignored and fail the assertion in the loop.
    const Case cases[] = {
        {ID_COLOR_RGB_1280, 1, 3}, {ID_COLOR_YUV_640, 2, 2},   {ID_COLOR_INFRARED_640, 5, 2},
        {ID_COLOR_BAYER_640, 6, 2}, {ID_COLOR_BAYER_1280, 6, 3}, {ID_COLOR_RGB_640, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        log.clear();
        ASSERT_TRUE(Choose(c.command));
        EXPECT_EQ(colorStream.imageType, c.type);
        EXPECT_EQ(colorStream.imageResolution, c.resolution);
        EXPECT_EQ(colorView.imageType, c.type);
        EXPECT_EQ(depthView.imageType, runtime::kImageColor);
        EXPECT_THAT(log, testing::ElementsAre("colour reopen " + std::to_string(c.type) + " " +
                                              std::to_string(c.resolution)));
    }
}

TEST_F(MenuCommands, AColourFormatTheSensorRefusesLeavesTheStreamConvertingTheFormatItStillDelivers)
{
    // Moves off the default first, so that a return to the delivered resolution, 3, can be told
    // from a fall back to the start-up resolution, 2.
    Choose(ID_COLOR_RGB_1280);
    log.clear();
    colorStream.reopenResult = runtime::kInvalidArgument;
    ASSERT_TRUE(Choose(ID_COLOR_INFRARED_640));
    // The request carried the new type 5 and resolution 2. The fake leaves both in its fields, so
    // the checks below show that the command itself puts the old ones back.
    EXPECT_THAT(log, testing::ElementsAre("colour reopen 5 2"));
    EXPECT_EQ(colorStream.imageType, runtime::kImageColor);
    EXPECT_EQ(colorStream.imageResolution, runtime::kResolution1280x960);
    EXPECT_EQ(colorView.imageType, runtime::kImageColor);
}

TEST_F(MenuCommands, ARefusedFormatLeavesTheCheckOnWhatTheStreamDeliversAndChoosingItAgainTriesAgain)
{
    struct Case {
        const char* what;
        unsigned delivered;
        unsigned refused;
        std::initializer_list<unsigned> group;
        // Points into the fixture's own fake, so the loop can make the same stream refuse first
        // and accept later.
        runtime::ResultCode* result;
        std::string reopen;
    };
    const Case cases[] = {
        {"colour",
         ID_COLOR_RGB_1280,
         ID_COLOR_YUV_640,
         {ID_COLOR_RGB_640, ID_COLOR_RGB_1280, ID_COLOR_YUV_640, ID_COLOR_INFRARED_640, ID_COLOR_BAYER_640,
          ID_COLOR_BAYER_1280},
         &colorStream.reopenResult,
         "colour reopen 2 2"},
        {"depth",
         ID_DEPTH_320X240,
         ID_DEPTH_80X60,
         {ID_DEPTH_640X480, ID_DEPTH_320X240, ID_DEPTH_80X60},
         &depthStream.openResult,
         "depth open 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Choose(c.delivered));
        *c.result = runtime::kInvalidArgument;
        log.clear();
        // The check moves to the refused item and then back. For depth, the failed open keeps
        // resolution 1, which belongs to the 320x240 item.
        ASSERT_TRUE(Choose(c.refused));
        EXPECT_THAT(log, testing::ElementsAre(c.reopen));
        EXPECT_THAT(windowMenu.CheckedOf(c.group), testing::ElementsAre(c.delivered));

        // Not taken for the current choice: the sensor is asked again, and now it takes it.
        *c.result = runtime::kOk;
        log.clear();
        EXPECT_TRUE(Choose(c.refused));
        EXPECT_THAT(log, testing::ElementsAre(c.reopen));
        EXPECT_THAT(windowMenu.CheckedOf(c.group), testing::ElementsAre(c.refused));
    }
}

TEST_F(MenuCommands, DepthResolutionItemsOpenTheirRuntimeCodes)
{
    // Starts away from 640x480, which is checked at start-up and would be ignored as a first
    // choice.
    Choose(ID_DEPTH_80X60);
    Choose(ID_DEPTH_320X240);
    Choose(ID_DEPTH_640X480);
    EXPECT_THAT(log, testing::ElementsAre("depth open 0", "depth open 1", "depth open 2"));
}

TEST_F(MenuCommands, DepthTreatmentItemsSetTheTreatmentOnly)
{
    Choose(ID_DEPTH_ALL);
    EXPECT_EQ(depthStream.depthTreatment, 2);
    Choose(ID_DEPTH_TINT);
    EXPECT_EQ(depthStream.depthTreatment, 1);
    Choose(ID_DEPTH_CLAMP);
    EXPECT_EQ(depthStream.depthTreatment, 0);
    // The treatment is a plain field of the stream, so a change must neither reopen nor pause
    // anything.
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuCommands, NearSetsTheFrameFlagsAndNearRangeTrackingAtOnceAndDefaultUndoesBoth)
{
    Choose(ID_DEPTH_RANGE_NEAR);
    EXPECT_TRUE(depthStream.nearMode);
    EXPECT_TRUE(skeletonStream.nearRange);
    // The order is part of the check: the flags reach the depth stream, handle 7, before tracking
    // starts again with near range.
    EXPECT_THAT(log, testing::ElementsAre("flags 7 131072", "skeleton start near mode 0"));

    log.clear();
    Choose(ID_DEPTH_RANGE_DEFAULT);
    EXPECT_FALSE(depthStream.nearMode);
    EXPECT_FALSE(skeletonStream.nearRange);
    EXPECT_THAT(log, testing::ElementsAre("flags 7 0", "skeleton start mode 0"));
}

TEST_F(MenuCommands, NearOnAClosedDepthStreamIsRememberedForItsNextOpening)
{
    depthStream.streamHandle = runtime::InvalidStream();
    Choose(ID_DEPTH_RANGE_NEAR);
    EXPECT_TRUE(depthStream.nearMode);
    // With no open stream there is no "flags" line, yet tracking still restarts at once.
    EXPECT_THAT(log, testing::ElementsAre("skeleton start near mode 0"));
}

TEST_F(MenuCommands, TrackingAndChooserModesRestartTrackingOnlyWhenTheyChange)
{
    Choose(ID_TRACKING_SEATED);
    EXPECT_TRUE(skeletonStream.seated);
    // The chooser mode and the seated setting are independent, so this restart is logged as
    // "seated mode 6".
    Choose(ID_CHOOSER_ACTIVE2);
    EXPECT_EQ(skeletonStream.chooserMode, 6);
    Choose(ID_CHOOSER_CLOSEST1);
    EXPECT_EQ(skeletonStream.chooserMode, 1);
    // A stream already in the chosen mode is not restarted.
    skeletonStream.seated = false;
    // The menu still has the seated item checked, so this choice does run. The stream's `seated`
    // is already false, though, and no fourth start is logged.
    Choose(ID_TRACKING_DEFAULT);
    EXPECT_THAT(log, testing::ElementsAre("skeleton start seated mode 0", "skeleton start seated mode 6",
                                          "skeleton start seated mode 1"));
}

TEST_F(MenuCommands, EveryChooserItemStandsForItsMode)
{
    // The default stands last because it is checked at start-up. By its turn ID_CHOOSER_ACTIVE2
    // holds the check, so it runs and takes the mode from 6 back to 0.
    const unsigned items[] = {ID_CHOOSER_CLOSEST1, ID_CHOOSER_CLOSEST2, ID_CHOOSER_STICKY1, ID_CHOOSER_STICKY2,
                              ID_CHOOSER_ACTIVE1,  ID_CHOOSER_ACTIVE2,  ID_CHOOSER_DEFAULT};
    const std::int32_t modes[] = {1, 2, 3, 4, 5, 6, 0};
    for (std::size_t i = 0; i < 7; ++i) {
        Choose(items[i]);
        EXPECT_EQ(skeletonStream.chooserMode, modes[i]) << items[i];
    }
}

TEST_F(MenuCommands, SwitchExchangesTheViewsAndTwiceRestoresThem)
{
    ASSERT_TRUE(Choose(ID_VIEWS_SWITCH));
    EXPECT_EQ(colorStream.viewer, &depthView);
    EXPECT_EQ(depthStream.viewer, &colorView);
    // A colour format now goes to the view on the right.
    Choose(ID_COLOR_INFRARED_640);
    EXPECT_EQ(depthView.imageType, runtime::kImageColorInfrared);

    ASSERT_TRUE(Choose(ID_VIEWS_SWITCH));
    EXPECT_EQ(colorStream.viewer, &colorView);
    EXPECT_EQ(depthStream.viewer, &depthView);
    // The infrared format was chosen while the other view was attached; this view gets it from
    // AttachViewer when it returns to the colour stream.
    EXPECT_EQ(colorView.imageType, runtime::kImageColorInfrared);
}

TEST_F(MenuCommands, MissingStreamsAndDialogsAreSkipped)
{
    context.colorStream = nullptr;
    context.skeletonStream = nullptr;
    context.colorSettingsDialog = nullptr;
    const unsigned commands[] = {ID_COLOR_PAUSE,      ID_COLOR_BAYER_640, ID_COLOR_HIDE_VIEW, ID_SKELETON_PAUSE,
                                 ID_TRACKING_SEATED,  ID_CHOOSER_STICKY1, ID_CAMERA_COLOR,    ID_VIEWS_SWITCH,
                                 ID_DEPTH_RANGE_NEAR};
    // A missing part does not stop the menu's own step, so these choices count as run, even
    // ID_TRACKING_SEATED after ID_SKELETON_PAUSE has greyed its sub-menu.
    for (unsigned command : commands) EXPECT_TRUE(Choose(command)) << command;
    // An exchange needs both streams. With the colour stream gone, the depth stream must keep its
    // view and not end up with none.
    EXPECT_EQ(depthStream.viewer, &depthView);
    // Near range is the one command here that leaves a line: the sensor and the depth stream are
    // still present for the flags, while the tracking restart drops out with the skeleton stream.
    EXPECT_THAT(log, testing::ElementsAre("flags 7 131072"));

    context.depthStream = nullptr;
    context.sensor = nullptr;
    log.clear();
    Choose(ID_DEPTH_PAUSE);
    Choose(ID_DEPTH_80X60);
    Choose(ID_FORCE_EMITTER_OFF, 1);
    // The context itself may be null too. The template argument is spelled out because it cannot
    // be deduced from nullptr.
    menu::ExecuteCommand<FakeContext>(ID_COLOR_PAUSE, nullptr, false, 0);
    EXPECT_TRUE(log.empty());
}

}  // namespace
