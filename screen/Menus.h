// Menus: the one menu engine. Draws a grid of items in the current window,
// highlights the selected one, marks hot-key letters and lets the user move
// until a terminating key arrives.
#pragma once

#include <cstdint>

constexpr int MenuItemLength = 21;
// A menu item text: 21 characters, NUL-terminated when shorter.
using MenuItem = char[MenuItemLength];

namespace Menus {

// Key reader of RunMenu (default: one Screen::ReadKey).
extern void (*MenuReadKey)(char& key);
// Colour hooks (defaults: SetBright; SetNormal; black on blue; grey on
// black).
extern void (*MenuHotOn)();
extern void (*MenuHotOff)();
extern void (*MenuSelectOn)();
extern void (*MenuSelectOff)();

// Module start: InitScreen, default key reader and hooks. Later calls do
// nothing.
void InitMenus();

// Draws count items in `columns` columns at relative (x, y), colWidth apart,
// and (when interactive) lets the user choose. hotKeys is NUL-terminated; an
// item beyond its length has no hot key. selected (1..count, else 1) is the
// highlighted item on entry and the choice on return; key is the key that
// ended the menu (Enter, a hot key as typed, Esc, Left/Right in one column,
// Up/Down in one row). Keys the menu does not use do nothing, and so does
// every extended key other than the cursor keys, PgUp and PgDn: its scan
// code is never taken for a hot key. Not interactive: drawn only, key
// untouched.
// count = 0 draws nothing and returns with key untouched; columns = 0 counts
// as 1.
void RunMenu(uint16_t x, uint16_t y, uint16_t colWidth, uint16_t columns, uint16_t count,
             const MenuItem* items, const char* hotKeys, bool interactive, bool escapeAlways,
             uint16_t& selected, char& key);

// Default hooks again, and the module not initialised (tests).
void Reset();

}  // namespace Menus
