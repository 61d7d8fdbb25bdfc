// The menu commands on a real window menu: CommandMenu over an HMENU, and PrepareCommand for a window.
//
// Thread: the sensor window thread (the thread that owns the window and its menu).
#pragma once

#include "sensorwindow/MenuCommands.h"

#include <windows.h>

namespace menu {

// The menu is not owned: it belongs to its window.
class WindowMenu final : public CommandMenu {
public:
    explicit WindowMenu(HMENU menu) : menu(menu) {}

    bool ReadChecked(unsigned command, bool* checked) override;
    bool SetChecked(unsigned command, bool checked) override;
    bool EnableSubMenu(SubMenuPosition subMenu, bool enabled) override;
    bool CheckRadioItem(unsigned first, unsigned last, unsigned command) override;

private:
    HMENU menu;
};

// PrepareCommand on the window's own menu; a window without a menu runs nothing but "Force off".
PreparedCommand PrepareCommand(HWND window, unsigned command);

// CheckDeliveredFormat on the window's own menu.
template <typename Context>
void CheckDeliveredFormat(HWND window, unsigned command, const Context* context)
{
    HMENU windowMenu = window ? ::GetMenu(window) : nullptr;
    if (!windowMenu) return;
    WindowMenu adapter(windowMenu);
    CheckDeliveredFormat(&adapter, command, context);
}

// Sets the default checks of every radio group of the window's menu.
void CheckDefaultItems(HWND window);
// Takes the fourth top-level menu ("Camera") off the window's menu bar and destroys it with its items.
void RemoveCameraMenu(HWND window);

}  // namespace menu
