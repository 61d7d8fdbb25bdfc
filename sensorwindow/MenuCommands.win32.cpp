// Thread: the sensor window thread.
#include "sensorwindow/MenuCommands.win32.h"

namespace menu {
namespace {

// Puts the portable command step on a real window's menu. PrepareCommand wraps the menu for one
// call, and the adapter turns each Win32 failure value into false, which cancels the command. The
// other two functions change the menu directly and do nothing when there is none.
constexpr UINT kCameraMenuPosition = 3;

}  // namespace

bool WindowMenu::ReadChecked(unsigned command, bool* checked)
{
    const UINT state = ::GetMenuState(menu, command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) return false;
    *checked = (state & MF_CHECKED) != 0;
    return true;
}

bool WindowMenu::SetChecked(unsigned command, bool checked)
{
    // The call returns the previous state, so 0 means "was unchecked"; only -1 is failure.
    return ::CheckMenuItem(menu, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) !=
           static_cast<DWORD>(-1);
}

bool WindowMenu::EnableSubMenu(SubMenuPosition subMenu, bool enabled)
{
    // Positions count from zero: {1, 2} is the third entry of the second top-level menu.
    HMENU topLevel = ::GetSubMenu(menu, subMenu.topLevel);
    if (!topLevel) return false;
    return ::EnableMenuItem(topLevel, static_cast<UINT>(subMenu.position),
                            MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED)) != -1;
}

bool WindowMenu::CheckRadioItem(unsigned first, unsigned last, unsigned command)
{
    return ::CheckMenuRadioItem(menu, first, last, command, MF_BYCOMMAND) != FALSE;
}

PreparedCommand PrepareCommand(HWND window, unsigned command)
{
    HMENU windowMenu = window ? ::GetMenu(window) : nullptr;
    // The cast selects the portable overload, where "Force off" still runs without a menu.
    if (!windowMenu) return PrepareCommand(static_cast<CommandMenu*>(nullptr), command);
    WindowMenu adapter(windowMenu);
    return PrepareCommand(&adapter, command);
}

void CheckDefaultItems(HWND window)
{
    HMENU windowMenu = ::GetMenu(window);
    if (!windowMenu) return;
    for (const RadioGroup& group : kRadioGroups) {
        ::CheckMenuRadioItem(windowMenu, group.first, group.last, group.defaultItem, MF_BYCOMMAND);
    }
}

// The positions in kToggles lie under top-level menus 0 to 2, so removing 3 shifts none of them.
void RemoveCameraMenu(HWND window)
{
    HMENU windowMenu = ::GetMenu(window);
    if (!windowMenu) return;
    // Deleting destroys the sub-menu too; one that is only detached stays allocated for the life of the process.
    ::DeleteMenu(windowMenu, kCameraMenuPosition, MF_BYPOSITION);
    ::DrawMenuBar(window);
}

}  // namespace menu
