// TestConsole: the scripted back end of Console for tests.
//
// Keys come from a script; the cells, cursor and bells can be read back.
// When the script is exhausted, or the program terminates, a TestConsole::
// Ended exception unwinds to the test, which catches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestConsole {

// Thrown (only by this test back end) when the program ends or the key
// script runs out. code is the exit code, or -1 for an exhausted script.
struct Ended {
  int code;
  std::string message;
};

// Installs the test back end with an empty key script and zero bells.
void Start();

// Appends key bytes to the script. Text is taken byte by byte; use Key() for
// extended keys.
void Type(const std::string& bytes);
void Key(uint8_t byte);
// Appends an extended key: 00h followed by the PC scan code.
void Extended(uint8_t scanCode);

// Number of key bytes not yet read.
size_t KeysLeft();

// Bells sounded since Start.
int Bells();

// The 80 characters of screen row `row` (1-based), 00h shown as a blank.
std::string Row(int row);
// The characters of row `row` from column c1 to c2 (1-based, inclusive).
std::string Text(int column1, int column2, int row);
// Character and attribute of the cell (column, row), 1-based.
uint8_t CharAt(int column, int row);
uint8_t AttrAt(int column, int row);
// The whole screen as 25 lines joined by '\n' (for failure messages).
std::string Dump();

// PC scan codes of extended keys, for Extended().
constexpr uint8_t ScanUp = 0x48, ScanDown = 0x50, ScanLeft = 0x4B, ScanRight = 0x4D,
                  ScanPageUp = 0x49, ScanPageDown = 0x51, ScanHome = 0x47, ScanEnd = 0x4F,
                  ScanInsert = 0x52, ScanDelete = 0x53, ScanF1 = 0x3B;

}  // namespace TestConsole
