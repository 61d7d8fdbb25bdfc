// Thread: the sensor window thread.
#include "sensorwindow/MenuCommands.win32.h"

namespace menu {

bool WindowMenu::ReadChecked(unsigned command, bool* checked)
{
    const UINT state = ::GetMenuState(menu, command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) return false;
    *checked = (state & MF_CHECKED) != 0;
    return true;
}

bool WindowMenu::SetChecked(unsigned command, bool checked)
{
    return ::CheckMenuItem(menu, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) !=
           static_cast<DWORD>(-1);
}

bool WindowMenu::EnableSubMenu(SubMenuPosition subMenu, bool enabled)
{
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
    if (!windowMenu) return PrepareCommand(static_cast<CommandMenu*>(nullptr), command);
    WindowMenu adapter(windowMenu);
    return PrepareCommand(&adapter, command);
}

}  // namespace menu
