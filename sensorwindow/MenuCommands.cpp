// Thread: the sensor window thread.
#include "sensorwindow/MenuCommands.h"

namespace menu {

const Toggle* FindToggle(unsigned command)
{
    for (const Toggle& toggle : kToggles) {
        if (toggle.command == command) return &toggle;
    }
    return nullptr;
}

const RadioGroup* FindRadioGroup(unsigned command)
{
    for (const RadioGroup& group : kRadioGroups) {
        if (command >= group.first && command <= group.last) return &group;
    }
    return nullptr;
}

PreparedCommand PrepareCommand(CommandMenu* menu, unsigned command)
{
    // The "Force off" box posts this; it has no menu item to keep.
    if (command == kForceEmitterOff) return {true, false};
    if (!menu) return {false, false};

    bool checked = false;
    if (!menu->ReadChecked(command, &checked)) return {false, false};

    if (const Toggle* toggle = FindToggle(command)) {
        // While the toggle is on, the sub-menus it names cannot be used. A failed menu call cancels the command,
        // possibly with the menu half updated.
        for (int i = 0; i < toggle->greyedCount; ++i) {
            if (!menu->EnableSubMenu(toggle->greyed[i], checked)) return {false, checked};
        }
        if (!menu->SetChecked(command, !checked)) return {false, checked};
        return {true, checked};
    }

    switch (command) {
    case ID_CAMERA_COLOR:
    case ID_CAMERA_EXPOSURE:
    case ID_VIEWS_SWITCH: return {true, checked};
    default: break;
    }

    // A radio item: choosing the one already checked changes nothing.
    const RadioGroup* group = FindRadioGroup(command);
    if (!group || checked) return {false, checked};
    if (!menu->CheckRadioItem(group->first, group->last, command)) return {false, checked};
    return {true, checked};
}

}  // namespace menu
