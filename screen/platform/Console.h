// Console: the text screen, keyboard and bell of the platform.
//
// The toolkit writes cells into Video, an 80 x 25 buffer laid out like PC
// video memory (row-major, character byte then attribute byte), places the
// cursor and reads keys as DOS delivers them: one byte per call, an extended
// key as 00h followed by its PC scan code. A back end (the terminal, or the
// scripted test back end) presents the buffer and supplies the keys.
#pragma once

#include <cstdint>

namespace Console {

constexpr int Columns = 80;
constexpr int Rows = 25;

struct Cell {
  uint8_t ch;    // code page 437 character
  uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// The video memory: cell (column c, row r), both 1-based, is
// Video[(r - 1) * Columns + (c - 1)].
extern Cell Video[Rows * Columns];

// Cursor position, 1-based, as last placed.
extern int CursorColumn;
extern int CursorRow;

// What a back end provides. Every entry must be set.
struct Backend {
  // Returns the next key byte, waiting for it (the screen is shown first).
  uint8_t (*readByte)();
  // Sounds the bell.
  void (*bell)();
  // Called after output; may present the buffer (throttled).
  void (*outputDone)();
  // Ends the program with the exit code: restores the device, shows
  // `message` (may be empty) on the restored device. Must not return.
  void (*terminate)(int code, const char* message);
};

// Installs a back end; until one is installed a built-in null back end is
// used that delivers Esc for every key and ends the program on terminate.
// From the first call on, Fatal::Stop ends the program through Terminate.
void SetBackend(const Backend& backend);

// Places the hardware cursor at (column, row), 1-based (a position off the
// screen leaves it where it is), and lets the back end present the output.
void PlaceCursor(int column, int row);

// Waits for and returns the next key byte.
uint8_t ReadByte();

// Sounds the bell.
void Bell();

// Ends the program with exit code `code`; `message` is shown on the restored
// terminal (for fatal errors). Never returns.
[[noreturn]] void Terminate(int code, const char* message = "");

// A hook the terminal back end calls when a termination signal (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) arrived while the program waited for a key, before
// the program ends; the application uses it to write rescue files. May be
// null.
extern void (*TerminationHook)(int signal);

// Clears Video to 00h/07h cells, puts the cursor at (1, 1) and installs the
// null back end (test reset).
void Reset();

}  // namespace Console
