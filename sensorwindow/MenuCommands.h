// The sensor window's menu commands, in two steps. PrepareCommand keeps the menu right (check marks, radio groups,
// greyed sub-menus) and says whether the command is to run; ExecuteCommand applies it to the window's streams and
// dialogs, and CheckDeliveredFormat then puts the format groups' check on what the streams deliver. The menu's check
// marks are the only record of the toggles: a toggle's new state is the opposite of its check mark before the
// command.
//
// Portable: the menu is reached through CommandMenu (MenuCommands.win32.cpp implements it on the window's menu), and
// ExecuteCommand works on any context with the targets' names, so the tests give it fake streams.
//
// Thread: the sensor window thread, between frames.
#pragma once

#include "resources/resource.h"
#include "runtime/SensorRuntime.h"

#include <cstdint>
#include <iterator>

namespace menu {

constexpr unsigned kColorPause = ID_COLOR_PAUSE;
constexpr unsigned kColorHideView = ID_COLOR_HIDE_VIEW;
constexpr unsigned kDepthPause = ID_DEPTH_PAUSE;
constexpr unsigned kDepthHideView = ID_DEPTH_HIDE_VIEW;
constexpr unsigned kSkeletonPause = ID_SKELETON_PAUSE;
constexpr unsigned kForceEmitterOff = ID_FORCE_EMITTER_OFF;

// A sub-menu by its place: the top-level menu's position, then the sub-menu's position within it.
struct SubMenuPosition {
    int topLevel;
    int position;
};

// A toggle and the sub-menus that are greyed while it is checked.
struct Toggle {
    unsigned command;
    SubMenuPosition greyed[3];
    int greyedCount;
};

constexpr Toggle kToggles[] = {
    {kColorPause, {{0, 1}}, 1},
    {kColorHideView, {{0, 1}}, 1},
    {kDepthPause, {{1, 1}, {1, 2}, {1, 3}}, 3},
    {kDepthHideView, {{1, 2}}, 1},
    {kSkeletonPause, {{2, 1}, {2, 2}}, 2},
};

struct RadioGroup {
    unsigned first;
    unsigned last;
    // Checked when a window starts.
    unsigned defaultItem;
};

constexpr RadioGroup kRadioGroups[] = {
    {ID_COLOR_RGB_640, ID_COLOR_BAYER_1280, ID_COLOR_RGB_640},
    {ID_DEPTH_RANGE_DEFAULT, ID_DEPTH_RANGE_NEAR, ID_DEPTH_RANGE_DEFAULT},
    {ID_DEPTH_80X60, ID_DEPTH_640X480, ID_DEPTH_640X480},
    {ID_DEPTH_CLAMP, ID_DEPTH_ALL, ID_DEPTH_CLAMP},
    {ID_TRACKING_DEFAULT, ID_TRACKING_SEATED, ID_TRACKING_DEFAULT},
    {ID_CHOOSER_DEFAULT, ID_CHOOSER_ACTIVE2, ID_CHOOSER_DEFAULT},
};

// The runtime's image type and resolution of each colour format item, 40004 to 40009.
struct ColorFormat {
    std::int32_t imageType;
    std::int32_t resolution;
};
constexpr ColorFormat kColorFormats[] = {
    {runtime::kImageColor, runtime::kResolution640x480},
    {runtime::kImageColor, runtime::kResolution1280x960},
    {runtime::kImageColorYuv, runtime::kResolution640x480},
    {runtime::kImageColorInfrared, runtime::kResolution640x480},
    {runtime::kImageColorRawBayer, runtime::kResolution640x480},
    {runtime::kImageColorRawBayer, runtime::kResolution1280x960},
};

// What PrepareCommand needs of the menu. Every call reports whether the menu did it.
class CommandMenu {
public:
    // False when no item has this command number.
    virtual bool ReadChecked(unsigned command, bool* checked) = 0;
    virtual bool SetChecked(unsigned command, bool checked) = 0;
    virtual bool EnableSubMenu(SubMenuPosition subMenu, bool enabled) = 0;
    // Checks command as the radio item of first..last, clearing the group's other items.
    virtual bool CheckRadioItem(unsigned first, unsigned last, unsigned command) = 0;

protected:
    ~CommandMenu() = default;
};

struct PreparedCommand {
    bool execute;
    // The item's check mark before the command.
    bool previousState;
};

// menu is null when the window has none. The "Force off" command (40041) is not in the menu and always runs.
PreparedCommand PrepareCommand(CommandMenu* menu, unsigned command);

const Toggle* FindToggle(unsigned command);
const RadioGroup* FindRadioGroup(unsigned command);

// Applies a prepared command. The command is the low word of wParam; only "Force off" uses highWord, the box's new
// state (1 forces the emitter off, 0 lets it run). Every effect on a stream is skipped when that stream does not
// exist. The results of the restarting, frame-flag and emitter calls are not examined: the streams show what they
// get; a colour format the sensor refuses is undone, so that the stream converts what it still gets.
template <typename Context>
void ExecuteCommand(std::uintptr_t wParam, Context* context, bool previousState, std::uint16_t highWord)
{
    if (!context) return;
    const unsigned command = static_cast<unsigned>(wParam & 0xFFFFu);
    const bool newState = !previousState;
    auto* colorStream = context->colorStream;
    auto* depthStream = context->depthStream;
    auto* skeletonStream = context->skeletonStream;

    switch (command) {
    case ID_COLOR_PAUSE:
        if (colorStream) colorStream->SetPaused(newState);
        return;
    case ID_COLOR_RGB_640:
    case ID_COLOR_RGB_1280:
    case ID_COLOR_YUV_640:
    case ID_COLOR_INFRARED_640:
    case ID_COLOR_BAYER_640:
    case ID_COLOR_BAYER_1280: {
        if (!colorStream) return;
        const ColorFormat format = kColorFormats[command - ID_COLOR_RGB_640];
        const ColorFormat previous{colorStream->imageType, colorStream->imageResolution};
        colorStream->imageType = format.imageType;
        // After "Switch" this is the view on the right; it draws whatever the colour stream sends it.
        if (colorStream->viewer) colorStream->viewer->imageType = format.imageType;
        colorStream->imageResolution = format.resolution;
        // A format the sensor refuses leaves it delivering the one before, which is converted as before.
        if (runtime::Failed(colorStream->ReopenStream())) {
            colorStream->imageType = previous.imageType;
            if (colorStream->viewer) colorStream->viewer->imageType = previous.imageType;
            colorStream->imageResolution = previous.resolution;
        }
        return;
    }
    case ID_COLOR_HIDE_VIEW:
        if (colorStream) colorStream->hideView = newState;
        return;
    case ID_DEPTH_PAUSE:
        if (depthStream) depthStream->SetPaused(newState);
        return;
    case ID_DEPTH_RANGE_DEFAULT:
    case ID_DEPTH_RANGE_NEAR: {
        const bool nearRange = command == ID_DEPTH_RANGE_NEAR;
        if (depthStream) {
            depthStream->nearMode = nearRange;
            if (depthStream->streamHandle != runtime::InvalidStream() && depthStream->sensor) {
                depthStream->sensor->SetImageStreamFlags(depthStream->streamHandle,
                                                         nearRange ? runtime::kStreamFlagNearMode : 0u);
            }
        }
        // Skeleton tracking follows the depth range at once.
        if (skeletonStream && skeletonStream->nearRange != nearRange) {
            skeletonStream->nearRange = nearRange;
            skeletonStream->Start();
        }
        return;
    }
    case ID_DEPTH_80X60:
    case ID_DEPTH_320X240:
    case ID_DEPTH_640X480:
        if (depthStream) depthStream->OpenWithResolution(static_cast<std::int32_t>(command - ID_DEPTH_80X60));
        return;
    case ID_DEPTH_CLAMP:
    case ID_DEPTH_TINT:
    case ID_DEPTH_ALL:
        if (depthStream) depthStream->depthTreatment = static_cast<std::int32_t>(command - ID_DEPTH_CLAMP);
        return;
    case ID_DEPTH_HIDE_VIEW:
        if (depthStream) depthStream->hideView = newState;
        return;
    case ID_SKELETON_PAUSE:
        if (skeletonStream) skeletonStream->SetPaused(newState);
        return;
    case ID_TRACKING_DEFAULT:
    case ID_TRACKING_SEATED: {
        const bool seated = command == ID_TRACKING_SEATED;
        if (skeletonStream && skeletonStream->seated != seated) {
            skeletonStream->seated = seated;
            skeletonStream->Start();
        }
        return;
    }
    case ID_CHOOSER_DEFAULT:
    case ID_CHOOSER_CLOSEST1:
    case ID_CHOOSER_CLOSEST2:
    case ID_CHOOSER_STICKY1:
    case ID_CHOOSER_STICKY2:
    case ID_CHOOSER_ACTIVE1:
    case ID_CHOOSER_ACTIVE2: {
        const auto mode = static_cast<std::int32_t>(command - ID_CHOOSER_DEFAULT);
        if (skeletonStream && skeletonStream->chooserMode != mode) {
            skeletonStream->chooserMode = mode;
            skeletonStream->Start();
        }
        return;
    }
    case ID_CAMERA_COLOR:
        if (context->colorSettingsDialog) context->colorSettingsDialog->Show();
        return;
    case ID_CAMERA_EXPOSURE:
        if (context->exposureSettingsDialog) context->exposureSettingsDialog->Show();
        return;
    case ID_VIEWS_SWITCH:
        // The colour and depth streams exchange their views; the skeleton stream keeps drawing on both.
        if (colorStream && depthStream) {
            auto* colorView = colorStream->AttachViewer(nullptr);
            auto* depthView = depthStream->AttachViewer(colorView);
            colorStream->AttachViewer(depthView);
        }
        return;
    case ID_FORCE_EMITTER_OFF:
        if (context->sensor) context->sensor->SetForceInfraredEmitterOff(highWord != 0 ? 1 : 0);
        return;
    default: return;
    }
}

// After a colour format or depth resolution command: checks the item of what the stream delivers now. A format the
// sensor refuses leaves the stream with the one it had, so its item is checked again and the refused one is not, and
// choosing the refused one once more tries it again instead of being taken for the current choice.
template <typename Context>
void CheckDeliveredFormat(CommandMenu* menu, unsigned command, const Context* context)
{
    if (!menu || !context) return;
    const RadioGroup* group = FindRadioGroup(command);
    if (!group) return;
    if (group->first == ID_COLOR_RGB_640 && context->colorStream) {
        for (unsigned i = 0; i < std::size(kColorFormats); ++i) {
            if (kColorFormats[i].imageType == context->colorStream->imageType &&
                kColorFormats[i].resolution == context->colorStream->imageResolution) {
                menu->CheckRadioItem(group->first, group->last, ID_COLOR_RGB_640 + i);
            }
        }
    } else if (group->first == ID_DEPTH_80X60 && context->depthStream) {
        const std::int32_t resolution = context->depthStream->imageResolution;
        if (resolution >= 0 && static_cast<unsigned>(resolution) <= group->last - group->first) {
            menu->CheckRadioItem(group->first, group->last, group->first + static_cast<unsigned>(resolution));
        }
    }
}

}  // namespace menu
