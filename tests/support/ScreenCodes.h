// ScreenCodes: the character and attribute codes the screen tests compare,
// by name: the double-line frame pieces of code page 437, the character of a
// cleared cell and the attributes of the toolkit's windows and menus.
#pragma once

#include <cstdint>

namespace ScreenCodes {

// The character of a cleared cell.
constexpr uint8_t BlankChar = 0x00;

// The pieces of a window frame (double lines).
namespace Frame {
constexpr uint8_t TopLeft = 0xC9;
constexpr uint8_t TopRight = 0xBB;
constexpr uint8_t BottomLeft = 0xC8;
constexpr uint8_t BottomRight = 0xBC;
constexpr uint8_t Vertical = 0xBA;
constexpr uint8_t Horizontal = 0xCD;
}  // namespace Frame

// Attribute bytes: background colour in bits 4..6, foreground in bits 0..3.
namespace Attr {
constexpr uint8_t Normal = 0x07;     // light grey on black: text, menu items
constexpr uint8_t Bright = 0x0F;     // white on black: frames, titles, hot keys
constexpr uint8_t Highlight = 0x10;  // black on blue: the chosen menu item
// Colours the tests set through the toolkit.
constexpr uint8_t Green = 0x02;         // foreground
constexpr uint8_t Yellow = 0x0E;        // foreground
constexpr uint8_t OnBlue = 0x10;        // background
constexpr uint8_t OnRed = 0x40;         // background
constexpr uint8_t YellowOnBlue = 0x1E;  // Yellow | OnBlue
constexpr uint8_t YellowOnRed = 0x4E;   // Yellow | OnRed
constexpr uint8_t NormalOnRed = 0x47;   // Normal | OnRed
}  // namespace Attr

}  // namespace ScreenCodes
