// Screen: the 80 x 25 text screen, a stack of framed windows whose covered
// contents are saved and restored, text and number output into the current
// window's inner area, and key reading.
//
// Frames are given in absolute screen coordinates (column 1..80, row 1..25);
// positions inside a window count from 1 in its inner area. Window 0 is the
// whole screen and is never closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/Real.h"

constexpr char KeyEnter = 0x0D;
constexpr char KeyEscape = 0x1B;
constexpr char KeyBackspace = 0x08;
constexpr char KeyUp = 0x05;
constexpr char KeyDown = 0x18;
constexpr char KeyLeft = 0x13;
constexpr char KeyRight = 0x04;
constexpr char KeyPageUp = 0x12;
constexpr char KeyPageDown = 0x03;

constexpr uint8_t AttrNormal = 0x07;
constexpr uint8_t AttrBright = 0x0F;

namespace Screen {

// Number of the window that receives output. Read-only for other modules.
extern uint16_t CurrentWindow;
// Number of the most recently opened window still open (0: none).
extern uint16_t TopWindow;

// Module start: window 0 current and top, screen blank in attribute 07h,
// cursor at (1, 1). Later calls do nothing.
void InitScreen();

// Opens a framed window (corners clamped to the screen, at least 3 x 3) with
// the title centred in its top line (dropped when wider than the inner
// area); it becomes current and top, its inner area blank, cursor at (1, 1).
// At most 255 windows are open at a time: with 255 open, the call is ignored.
void OpenWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const char* title);
// OpenWindow with an empty title.
void OpenPlainWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);

// Closes window TopWindow, restoring what lay beneath; the window below
// becomes top and current. Nothing when no window is open.
void CloseWindow();

// The frame of every procedure that opens a window of its own, in two
// steps. EnterWindow remembers CurrentWindow, opens the window (OpenWindow)
// and returns the remembered number; LeaveWindow(remembered) closes the
// window opened last (CloseWindow) and makes the remembered window current
// again (SelectWindow), with its cursor and attribute as they were.
uint16_t EnterWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const char* title);
void LeaveWindow(uint16_t remembered);

// Raises window n to the front and makes it current (0: hide all windows).
// Nothing when n > TopWindow.
void SelectWindow(uint16_t n);

// Makes window n current without changing the screen. Nothing when
// n > TopWindow.
void UseWindow(uint16_t n);

// Cursor to (1, 1), inner area blank in the current attribute.
void ClearWindow();
// Blanks the cursor's row from the cursor to the inner right edge.
void ClearToEndOfLine();

// Sets the cursor, relative to the inner area; ignored outside it.
void GotoXY(uint16_t column, uint16_t row);
uint16_t WhereX();
uint16_t WhereY();

// One character through the output rules (07h bell, 08h back, 0Ah down or
// scroll, 0Dh to the left edge; others written, wrapping and scrolling).
void Write(char ch);
// The characters of s up to its first NUL, or up to `length` characters.
void WriteString(const char* s, size_t length);
// A character array: up to its first NUL or the end of the array (a full
// text without NUL is written whole, never beyond).
template <size_t N>
void WriteString(const char (&s)[N]) {
  WriteString(s, N);
}
// A pointer: up to the first NUL. (A template so that an array argument
// takes the bounded form above instead of decaying to a pointer.)
template <typename P, typename = std::enable_if_t<std::is_convertible_v<P, const char*> &&
                                                  !std::is_array_v<std::remove_reference_t<P>>>>
void WriteString(P&& s) {
  WriteString(static_cast<const char*>(s), SIZE_MAX);
}
// Carriage return and line feed.
void WriteLn();

// While on, output is cut at the inner right edge of the current window:
// every character, control characters included, goes into a cell as its
// code page 437 character; what does not fit into the rest of the cursor's
// row is dropped, and nothing wraps or scrolls. For texts of unknown length
// (names, comments, numbers from files) that must keep to their row. Off by
// default; each caller switches it off again.
void SetCutAtEdge(bool on);

// Number of columns of the current window's inner area.
uint16_t WindowWidth();

// Right-aligned numbers in `width` columns (no blanks when wider).
void WriteCard(uint16_t n, uint16_t width);
void WriteInt(int16_t i, uint16_t width);
// Fixed-point decimal form, rounded half away from zero at the last
// decimal. A value that has no such form (infinite, not a number, or too
// large once scaled) fills the field with asterisks.
void WriteReal(Real x, uint16_t width, uint16_t decimals);

// Waits for a key: its code, an extended key as 00h and then its
// translated code (cursor keys, PgUp, PgDn) or scan code.
char ReadKey();

// TRUE when the code ReadKey returned last is the scan code of an extended
// key that has no code of its own: function keys, Home, End, Ins, Del, Alt
// combinations (every extended key but the cursor keys, PgUp and PgDn).
// Such a code is no character: callers give it no meaning (a hot key, a
// digit, a letter of a text) whatever its value.
bool LastKeyIsScanCode();

// Current attribute: 0Fh; 07h; foreground bits 0-3 and 7 from c; background
// bits 4-6 from c.
void SetBright();
void SetNormal();
void SetForeground(uint8_t c);
void SetBackground(uint8_t c);

// The current attribute.
uint8_t CurrentAttribute();

// Frees every window and returns to the state before InitScreen (tests).
void Reset();

}  // namespace Screen
