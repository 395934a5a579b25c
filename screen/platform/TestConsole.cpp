// TestConsole: keys from a script, screen and bells readable by tests.
#include "screen/platform/TestConsole.h"

#include <deque>

#include "screen/platform/Console.h"

namespace TestConsole {

namespace {

// Feeds Console from a queue of key bytes and counts its bells, both in file-level state that
// Start resets before it installs the four back-end functions. Tests push bytes at the back and
// Console's reads take them from the front. An empty queue or a program end leaves the run as an
// Ended exception. The screen readers look straight into Console::Video, so they still work after
// the run has unwound.
std::deque<uint8_t> Script;
int BellCount = 0;

uint8_t ScriptReadByte() {
  if (Script.empty()) {
    throw Ended{-1, "key script exhausted"};
  }
  uint8_t b = Script.front();
  Script.pop_front();
  return b;
}

void CountBell() { ++BellCount; }

void NoPresentation() {}

[[noreturn]] void ThrowEnded(int code, const char* message) {
  throw Ended{code, message != nullptr ? message : ""};
}

// The cell (column, row); a position off the screen reads as 00h/00h.
Console::Cell CellAt(int column, int row) {
  if (column < 1 || column > Console::Columns || row < 1 || row > Console::Rows) {
    return Console::Cell{0x00, 0x00};
  }
  // Video runs row by row from index 0 while positions count from 1: with 80 columns, column 15 of
  // row 3 is index 2 * 80 + 14 = 174.
  return Console::Video[(row - 1) * Console::Columns + (column - 1)];
}

}  // namespace

void Start() {
  // Script and counter outlive a run, so unread keys of an aborted run would otherwise be typed
  // into the next one.
  Script.clear();
  BellCount = 0;
  Console::SetBackend({ScriptReadByte, CountBell, NoPresentation, ThrowEnded});
}

void Type(const std::string& bytes) {
  for (char c : bytes) {
    Script.push_back(static_cast<uint8_t>(c));
  }
}

void Key(uint8_t byte) { Script.push_back(byte); }

void Extended(uint8_t scanCode) {
  Script.push_back(0x00);
  Script.push_back(scanCode);
}

size_t KeysLeft() { return Script.size(); }

int Bells() { return BellCount; }

std::string Text(int column1, int column2, int row) {
  std::string s;
  if (row < 1 || row > Console::Rows) {
    return s;
  }
  for (int c = column1 < 1 ? 1 : column1; c <= column2 && c <= Console::Columns; ++c) {
    uint8_t ch = CellAt(c, row).ch;
    s.push_back(ch == 0x00 ? ' ' : static_cast<char>(ch));
  }
  return s;
}

std::string Row(int row) { return Text(1, Console::Columns, row); }

uint8_t CharAt(int column, int row) { return CellAt(column, row).ch; }

uint8_t AttrAt(int column, int row) { return CellAt(column, row).attr; }

std::string Dump() {
  std::string s;
  for (int r = 1; r <= Console::Rows; ++r) {
    if (r > 1) {
      s.push_back('\n');
    }
    s += Row(r);
  }
  return s;
}

}  // namespace TestConsole
