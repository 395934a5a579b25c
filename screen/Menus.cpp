// Menus: the menu engine with hot keys and exchangeable colour hooks.
#include "screen/Menus.h"

#include <cstring>

#include "screen/Screen.h"

namespace Menus {

namespace {

bool Initialised = false;

void DefaultReadKey(char& key) { key = Screen::ReadKey(); }

void DefaultSelectOn() {
  Screen::SetForeground(0x00);
  Screen::SetBackground(0x10);
}

void DefaultSelectOff() {
  Screen::SetForeground(0x07);
  Screen::SetBackground(0x00);
}

void InstallDefaults() {
  MenuReadKey = DefaultReadKey;
  MenuHotOn = Screen::SetBright;
  MenuHotOff = Screen::SetNormal;
  MenuSelectOn = DefaultSelectOn;
  MenuSelectOff = DefaultSelectOff;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The layout of one RunMenu call.
struct Layout {
  uint16_t x, y, colWidth, columns, count, rows;
  const MenuItem* items;
  const char* hotKeys;
  size_t hotCount;
};

// Items run down each column before the next one starts: with 3 rows, item 5 stands in the second
// column, second row.
void GotoItem(const Layout& m, uint16_t k) {
  Screen::GotoXY(m.x + ((k - 1) / m.rows) * m.colWidth, m.y + (k - 1) % m.rows);
}

void DrawItem(const Layout& m, uint16_t k, bool highlighted) {
  // The hot key string may be shorter than the item list; items past its end are drawn without a
  // marked letter.
  const bool hasHot = static_cast<size_t>(k - 1) < m.hotCount;
  const char hot = hasHot ? m.hotKeys[k - 1] : '\0';
  const char* item = m.items[k - 1];
  const size_t textLength = strnlen(item, MenuItemLength);
  GotoItem(m, k);

  int leading = 0;
  int trailing = 0;
  // Only a one-row menu centres its items. An odd remainder goes to the right: a 5-character text
  // in a column of 10 gets 2 blanks before and 3 after.
  if (m.rows == 1) {
    const int length = textLength > 20 ? 20 : static_cast<int>(textLength);
    if (m.colWidth > length) {
      leading = (m.colWidth - length) / 2;
      trailing = m.colWidth - length - leading;
    }
  }

  // The selection colours cover the padding too, and the hot letter is not set apart while the
  // item is highlighted.
  if (highlighted) {
    MenuSelectOn();
    for (int i = 0; i < leading; ++i) Screen::Write(' ');
    Screen::WriteString(item, MenuItemLength);
    for (int i = 0; i < trailing; ++i) Screen::Write(' ');
    MenuSelectOff();
    return;
  }
  for (int i = 0; i < leading; ++i) Screen::Write(' ');
  MenuHotOff();
  for (size_t i = 0; i < textLength; ++i) {
    const char c = item[i];
    // Case counts here, unlike in the key comparison of RunMenu, and every occurrence of the
    // letter is marked.
    if (hasHot && c == hot) {
      MenuHotOn();
      Screen::Write(c);
      MenuHotOff();
    } else {
      Screen::Write(c);
    }
  }
  for (int i = 0; i < trailing; ++i) Screen::Write(' ');
}

}  // namespace

// The hooks have their defaults from the start and are called without a null test, so a
// replacement must be a real function.
void (*MenuReadKey)(char& key) = DefaultReadKey;
void (*MenuHotOn)() = Screen::SetBright;
void (*MenuHotOff)() = Screen::SetNormal;
void (*MenuSelectOn)() = DefaultSelectOn;
void (*MenuSelectOff)() = DefaultSelectOff;

void InitMenus() {
  // A repeated call must not overwrite hooks exchanged since the first one.
  if (Initialised) {
    return;
  }
  Initialised = true;
  Screen::InitScreen();
  InstallDefaults();
}

// The selection follows the highlight, so after Esc it is the item last highlighted, not the one
// passed in; key tells how the menu ended. With no items, both stay unchanged.
void RunMenu(uint16_t x, uint16_t y, uint16_t colWidth, uint16_t columns, uint16_t count,
             const MenuItem* items, const char* hotKeys, bool interactive, bool escapeAlways,
             uint16_t& selected, char& key) {
  if (count == 0 || items == nullptr) {
    return;  // nothing to choose from
  }
  if (columns == 0) {
    columns = 1;
  }
  // The row count is rounded up: 7 items in 3 columns need 3 rows.
  Layout m{x,       y,       colWidth,
           columns, count,   static_cast<uint16_t>((count + columns - 1) / columns),
           items,   hotKeys, hotKeys != nullptr ? std::strlen(hotKeys) : 0};
  const int rows = m.rows;

  if (selected < 1 || selected > count) {
    selected = 1;
  }
  for (uint16_t k = 1; k <= count; ++k) {
    DrawItem(m, k, k == selected);
  }
  GotoItem(m, selected);
  if (!interactive) {
    return;
  }

  uint16_t old = selected;
  for (;;) {
    if (old != selected) {
      DrawItem(m, old, false);
      DrawItem(m, selected, true);
      old = selected;
    }
    GotoItem(m, selected);
    MenuReadKey(key);
    // Tested before the switch, because a scan code could equal the code of an ordinary key or hot
    // key.
    if (Screen::LastKeyIsScanCode()) {
      continue;  // function keys, Del, Alt combinations: no meaning here
    }

    int s = selected;
    switch (key) {
      case '\0':
        break;
      case KeyPageUp:
        s = 1;
        break;
      case KeyPageDown:
        s = count;
        break;
      case KeyUp:
        // With one item per column there is nothing above or below, so the key ends the menu and
        // is left to the caller.
        if (columns == count) return;
        if (s > 1) --s;
        break;
      case KeyDown:
        if (columns == count) return;
        if (s < count) ++s;
        break;
      case KeyLeft:
        if (columns == 1) return;
        if (s > rows) {
          s -= rows;
        } else if (s > 1) {
          // From the first column the step goes to the last column, one row higher: with 7 items
          // in 3 columns, item 2 leads to 7, while item 3 gives 8 and falls back to 5. Item 1
          // stays.
          s += (columns - 1) * rows - 1;
        }
        // (A loop, not a single step, so that a layout with more columns
        // than its items fill still stays on an existing item.)
        while (s > count) s -= rows;
        break;
      case KeyRight:
        if (columns == 1) return;
        if (s <= count - rows) {
          s += rows;
        } else if ((s - 1) % rows != rows - 1) {
          // A missing right neighbour is counted as if present, then the step wraps to the first
          // column, one row lower: with 7 items in 3 columns, item 5 becomes 8, then 3. The bottom
          // row stays put.
          if (s < (columns - 1) * rows) s += rows;
          s = s - (columns - 1) * rows + 1;
        }
        break;
      case KeyEscape:
        // A one-row menu of several items ignores Esc unless escapeAlways is set.
        if (rows > 1 || count == 1 || escapeAlways) return;
        break;
      case ' ':
        s = s < count ? s + 1 : 1;
        break;
      default:
        for (size_t i = 0; i < m.hotCount; ++i) {
          // The first match decides. Its item is redrawn here because the return bypasses the
          // redraw at the loop's top.
          if (Upper(hotKeys[i]) == Upper(key)) {
            if (i < count) {
              selected = static_cast<uint16_t>(i + 1);
              if (old != selected) {
                DrawItem(m, old, false);
                DrawItem(m, selected, true);
              }
              return;
            }
            break;
          }
        }
        break;
    }
    selected = static_cast<uint16_t>(s);
    if (key == KeyEnter) {
      return;
    }
  }
}

void Reset() {
  InstallDefaults();
  Initialised = false;
}

}  // namespace Menus
