// Screen: windows, text and number output, and key reading on the 80 x 25
// cell buffer of the console.
#include "screen/Screen.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "screen/platform/Console.h"

namespace Screen {

uint16_t CurrentWindow = 0;
uint16_t TopWindow = 0;

namespace {

using Console::Cell;

constexpr int ScreenCells = Console::Rows * Console::Columns;
constexpr int MaxWindows = 256;

struct WindowRecord {
  uint16_t x1, y1, x2, y2;  // frame, absolute
  uint16_t cursorColumn;    // relative cursor, saved while not current
  uint16_t cursorRow;
  uint8_t attribute;  // attribute, saved likewise
  Cell* save;         // (x2 - x1 + 1) * (y2 - y1 + 1) cells, row-major
};

// Record 0 stands for the whole screen and is never freed.
WindowRecord WholeScreen = {0, 0, 81, 26, 1, 1, AttrNormal, nullptr};
WindowRecord* WindowTable[MaxWindows] = {};

// The off-screen copy on which SelectWindow re-stacks the windows, and a
// row of it.
Cell ScreenImage[ScreenCells];
Cell Scratch[Console::Columns];

bool Initialised = false;

uint8_t Attribute = AttrNormal;
// Cursor, absolute.
uint16_t CursorX = 1;
uint16_t CursorY = 1;
// Inner area of the current window, absolute.
uint16_t Left = 1, Top = 1, Right = Console::Columns, Bottom = Console::Rows;

// ReadKey returned an extended-key prefix; the next byte is a scan code.
bool ScanCodeFollows = false;
// The last code ReadKey returned was an untranslated scan code.
bool ScanCodeReturned = false;

// Output cut at the inner right edge (SetCutAtEdge); PastEdge: a character
// was written into the last column, so further ones are dropped until the
// cursor is placed again.
bool CutAtEdge = false;
bool PastEdge = false;

constexpr uint8_t FrameAttribute = AttrBright;
constexpr uint8_t TopLeft = 0xC9, TopRight = 0xBB, BottomLeft = 0xC8, BottomRight = 0xBC,
                  Vertical = 0xBA, Horizontal = 0xCD;

Cell& VideoCell(int column, int row) {
  assert(column >= 1 && column <= Console::Columns && row >= 1 && row <= Console::Rows);
  return Console::Video[(row - 1) * Console::Columns + (column - 1)];
}

int ImageIndex(int column, int row) { return (row - 1) * Console::Columns + (column - 1); }

void PlaceHardwareCursor() { Console::PlaceCursor(CursorX, CursorY); }

void ScrollUp() {
  for (int r = Top; r < Bottom; ++r) {
    for (int c = Left; c <= Right; ++c) {
      VideoCell(c, r) = VideoCell(c, r + 1);
    }
  }
  for (int c = Left; c <= Right; ++c) {
    VideoCell(c, Bottom) = Cell{0x00, Attribute};
  }
}

void LineFeed() {
  if (CursorY < Bottom) {
    ++CursorY;
  } else {
    ScrollUp();
  }
}

// One character through the output rules, without moving the hardware
// cursor.
void PutChar(char ch) {
  if (CutAtEdge) {
    if (!PastEdge) {
      VideoCell(CursorX, CursorY) = Cell{static_cast<uint8_t>(ch), Attribute};
      if (CursorX < Right) {
        ++CursorX;
      } else {
        PastEdge = true;
      }
    }
    return;
  }
  switch (static_cast<uint8_t>(ch)) {
    case 0x07:
      Console::Bell();
      break;
    case 0x08:
      if (CursorX > Left) {
        --CursorX;
      }
      break;
    case 0x0A:
      LineFeed();
      break;
    case 0x0D:
      CursorX = Left;
      break;
    default:
      VideoCell(CursorX, CursorY) = Cell{static_cast<uint8_t>(ch), Attribute};
      if (CursorX < Right) {
        ++CursorX;
      } else {
        CursorX = Left;
        LineFeed();
      }
      break;
  }
}

void PutBlanks(int count) {
  for (int i = 0; i < count; ++i) {
    PutChar(' ');
  }
}

void SaveState(uint16_t w) {
  WindowRecord* rec = WindowTable[w];
  rec->cursorColumn = WhereX();
  rec->cursorRow = WhereY();
  rec->attribute = Attribute;
}

void LoadState(uint16_t w) {
  const WindowRecord* rec = WindowTable[w];
  PastEdge = false;
  Attribute = rec->attribute;
  Left = rec->x1 + 1;
  Top = rec->y1 + 1;
  Right = rec->x2 - 1;
  Bottom = rec->y2 - 1;
  GotoXY(rec->cursorColumn, rec->cursorRow);
}

// Exchanges window k's frame rectangle in ScreenImage with its save buffer,
// row by row.
void SwapWindow(uint16_t k) {
  const WindowRecord* rec = WindowTable[k];
  const size_t width = static_cast<size_t>(rec->x2 - rec->x1 + 1);
  const size_t bytes = sizeof(Cell) * width;
  Cell* saved = rec->save;
  for (int r = rec->y1; r <= rec->y2; ++r, saved += width) {
    Cell* image = &ScreenImage[ImageIndex(rec->x1, r)];
    std::memcpy(Scratch, image, bytes);
    std::memcpy(image, saved, bytes);
    std::memcpy(saved, Scratch, bytes);
  }
}

// TRUE when the frames of windows a and b share a cell.
bool Overlap(const WindowRecord& a, const WindowRecord& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// TRUE when window k as the selected one shows as in the normal order (each
// window above the ones opened before it): no window opened after it
// overlaps it. Window 0, the whole screen, only while no other is open.
bool AsStacked(uint16_t k) {
  for (uint16_t j = k + 1; j <= TopWindow; ++j)
    if (Overlap(*WindowTable[k], *WindowTable[j])) return false;
  return true;
}

void DrawFrame(const WindowRecord& w, const char* title, int titleLength) {
  const Cell line{Horizontal, FrameAttribute};
  VideoCell(w.x1, w.y1) = Cell{TopLeft, FrameAttribute};
  VideoCell(w.x2, w.y1) = Cell{TopRight, FrameAttribute};
  VideoCell(w.x1, w.y2) = Cell{BottomLeft, FrameAttribute};
  VideoCell(w.x2, w.y2) = Cell{BottomRight, FrameAttribute};
  for (int r = w.y1 + 1; r <= w.y2 - 1; ++r) {
    VideoCell(w.x1, r) = Cell{Vertical, FrameAttribute};
    VideoCell(w.x2, r) = Cell{Vertical, FrameAttribute};
  }
  for (int c = w.x1 + 1; c <= w.x2 - 1; ++c) {
    VideoCell(c, w.y2) = line;
  }
  const int s = w.x1 + (w.x2 - w.x1 - titleLength) / 2;
  for (int c = w.x1 + 1; c <= s; ++c) {
    VideoCell(c, w.y1) = line;
  }
  for (int i = 0; i < titleLength; ++i) {
    VideoCell(s + 1 + i, w.y1) = Cell{static_cast<uint8_t>(title[i]), FrameAttribute};
  }
  for (int c = s + titleLength + 1; c <= w.x2 - 1; ++c) {
    VideoCell(c, w.y1) = line;
  }
}

void WriteDigits(const char* digits, int count, bool negative, uint16_t width) {
  const int length = count + (negative ? 1 : 0);
  if (width > length) {
    PutBlanks(width - length);
  }
  if (negative) {
    PutChar('-');
  }
  for (int i = count - 1; i >= 0; --i) {
    PutChar(digits[i]);
  }
  PlaceHardwareCursor();
}

// Decimal digits of n, least significant first; returns their number.
int Digits(uint32_t n, char (&digits)[6]) {
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && count < 6);
  return count;
}

}  // namespace

void InitScreen() {
  if (Initialised) {
    return;
  }
  Initialised = true;
  Left = 1;
  Top = 1;
  Right = Console::Columns;
  Bottom = Console::Rows;
  CurrentWindow = 0;
  TopWindow = 0;
  WholeScreen = WindowRecord{0, 0, 81, 26, 1, 1, AttrNormal, nullptr};
  WindowTable[0] = &WholeScreen;
  SetNormal();
  ClearWindow();
}

void OpenWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const char* title) {
  // Window numbers end at 255: a further window is not opened.
  if (TopWindow >= MaxWindows - 1) {
    return;
  }
  if (x1 < 1) x1 = 1;
  if (y1 < 1) y1 = 1;
  if (x1 > 78) x1 = 78;
  if (y1 > 23) y1 = 23;
  if (x2 > 80) x2 = 80;
  if (y2 > 25) y2 = 25;
  if (x2 < x1 + 2) x2 = x1 + 2;
  if (y2 < y1 + 2) y2 = y1 + 2;

  int titleLength = title != nullptr ? static_cast<int>(std::strlen(title)) : 0;
  if (titleLength > x2 - x1 - 1) {
    titleLength = 0;
  }

  if (CurrentWindow != TopWindow) {
    SelectWindow(TopWindow);
  }
  SaveState(CurrentWindow);

  const uint16_t n = CurrentWindow + 1;
  const int cells = (x2 - x1 + 1) * (y2 - y1 + 1);
  WindowRecord* rec = new (std::nothrow) WindowRecord{x1, y1, x2, y2, 1, 1, Attribute, nullptr};
  Cell* save = new (std::nothrow) Cell[cells];
  if (rec == nullptr || save == nullptr) {
    delete rec;
    delete[] save;
    Console::Terminate(1, "Nicht genug Speicher: Kelvaron wird beendet.");
  }
  rec->save = save;
  WindowTable[n] = rec;

  const int width = x2 - x1 + 1;
  for (int r = y1; r <= y2; ++r)
    std::memcpy(&save[(r - y1) * width], &VideoCell(x1, r), sizeof(Cell) * width);
  DrawFrame(*rec, title, titleLength);

  CurrentWindow = n;
  LoadState(n);
  ClearWindow();
  TopWindow = n;
}

void OpenPlainWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  OpenWindow(x1, y1, x2, y2, "");
}

void CloseWindow() {
  if (TopWindow == 0) {
    return;
  }
  if (CurrentWindow != TopWindow) {
    SelectWindow(TopWindow);
  }
  WindowRecord* rec = WindowTable[TopWindow];
  const int width = rec->x2 - rec->x1 + 1;
  for (int r = rec->y1; r <= rec->y2; ++r) {
    assert(rec->x2 <= Console::Columns);
    std::memcpy(&VideoCell(rec->x1, r), &rec->save[(r - rec->y1) * width], sizeof(Cell) * width);
  }
  delete[] rec->save;
  delete rec;
  WindowTable[TopWindow] = nullptr;

  --CurrentWindow;
  LoadState(CurrentWindow);
  TopWindow = CurrentWindow;
  PlaceHardwareCursor();
}

uint16_t EnterWindow(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const char* title) {
  const uint16_t remembered = CurrentWindow;
  OpenWindow(x1, y1, x2, y2, title);
  return remembered;
}

void LeaveWindow(uint16_t remembered) {
  CloseWindow();
  SelectWindow(remembered);
}

void SelectWindow(uint16_t n) {
  const uint16_t c = CurrentWindow;
  const uint16_t t = TopWindow;
  if (n > t) {
    return;
  }
  SaveState(c);
  if (n == c || (AsStacked(c) && AsStacked(n))) {
    // The screen and the save buffers are arranged for c as they would be
    // for n: putting the windows in their normal order and then arranging
    // them for n would give every cell and every save buffer back as it is.
    CurrentWindow = n;
    LoadState(n);
    PlaceHardwareCursor();
    return;
  }
  std::memcpy(ScreenImage, Console::Video, sizeof ScreenImage);

  // Normal order first.
  if (c == 0) {
    for (uint16_t k = 1; k <= t; ++k) SwapWindow(k);
  } else if (c < t) {
    SwapWindow(c);
    for (uint16_t k = t; k >= c + 1; --k) SwapWindow(k);
    for (uint16_t k = c; k <= t; ++k) SwapWindow(k);
  }
  // Then the arrangement for n.
  if (n == 0) {
    for (uint16_t k = t; k >= 1; --k) SwapWindow(k);
  } else if (n < t) {
    for (uint16_t k = t; k >= n; --k) SwapWindow(k);
    for (uint16_t k = n + 1; k <= t; ++k) SwapWindow(k);
    SwapWindow(n);
  }

  CurrentWindow = n;
  std::memcpy(Console::Video, ScreenImage, sizeof ScreenImage);
  LoadState(n);
  PlaceHardwareCursor();
}

void UseWindow(uint16_t n) {
  if (n > TopWindow) {
    return;
  }
  SaveState(CurrentWindow);
  CurrentWindow = n;
  LoadState(n);
}

void ClearWindow() {
  CursorX = Left;
  CursorY = Top;
  PastEdge = false;
  for (int r = Top; r <= Bottom; ++r) {
    VideoCell(Right, r);  // (the row lies on the screen)
    std::fill_n(&VideoCell(Left, r), Right - Left + 1, Cell{0x00, Attribute});
  }
  PlaceHardwareCursor();
}

void ClearToEndOfLine() {
  for (int c = CursorX; c <= Right; ++c) {
    VideoCell(c, CursorY) = Cell{0x00, Attribute};
  }
  PlaceHardwareCursor();
}

void GotoXY(uint16_t column, uint16_t row) {
  if (column < 1 || column > Right - Left + 1 || row < 1 || row > Bottom - Top + 1) {
    return;
  }
  CursorX = Left + column - 1;
  CursorY = Top + row - 1;
  PastEdge = false;
  PlaceHardwareCursor();
}

uint16_t WhereX() { return CursorX - Left + 1; }

uint16_t WhereY() { return CursorY - Top + 1; }

void Write(char ch) {
  PutChar(ch);
  PlaceHardwareCursor();
}

void WriteString(const char* s, size_t length) {
  if (s != nullptr) {
    for (size_t i = 0; i < length && s[i] != '\0'; ++i) {
      PutChar(s[i]);
    }
  }
  PlaceHardwareCursor();
}

void WriteLn() {
  PutChar(0x0D);
  PutChar(0x0A);
  PlaceHardwareCursor();
}

void SetCutAtEdge(bool on) {
  CutAtEdge = on;
  PastEdge = false;
}

uint16_t WindowWidth() { return static_cast<uint16_t>(Right - Left + 1); }

void WriteCard(uint16_t n, uint16_t width) {
  char digits[6];
  const int count = Digits(n, digits);
  WriteDigits(digits, count, false, width);
}

void WriteInt(int16_t i, uint16_t width) {
  char digits[6];
  const int32_t value = i;
  const int count = Digits(static_cast<uint32_t>(value < 0 ? -value : value), digits);
  WriteDigits(digits, count, value < 0, width);
}

void WriteReal(Real x, uint16_t width, uint16_t decimals) {
  const int d = decimals;
  // Scale and round in single precision.
  Real a = std::fabs(x);
  for (int i = 0; i < d; ++i) {
    a = a * 10.0f;
  }
  a = a + 0.5f;

  if (!std::isfinite(a)) {
    // No digits to show (infinite, not a number, or too large once scaled):
    // the field is filled with asterisks.
    for (int i = 0; i < (width > 0 ? width : 1); ++i) {
      PutChar('*');
    }
    PlaceHardwareCursor();
    return;
  }

  // The digits of the rounded value TRUNC(a), taken exactly, padded with
  // leading zeros to at least d + 1 digits.
  char whole[64];
  const double rounded = std::floor(static_cast<double>(a));
  if (rounded < 1e9) {
    // (Exact in 32 bits: the digits without the formatter, as for a number
    // on every row of the pattern editor.)
    uint32_t n = static_cast<uint32_t>(rounded);
    char reversed[10];
    int count = 0;
    do {
      reversed[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    for (int i = 0; i < count; ++i) whole[i] = reversed[count - 1 - i];
    whole[count] = '\0';
  } else {
    std::snprintf(whole, sizeof whole, "%.0f", rounded);
  }
  const int length = static_cast<int>(std::strlen(whole));
  const int k = length > d ? length : d + 1;

  const int m = k + (d > 0 ? 1 : 0) + (x < 0.0f ? 1 : 0);
  if (width > m) {
    PutBlanks(width - m);
  }
  if (x < 0.0f) {
    PutChar('-');
  }
  for (int i = 0; i < k; ++i) {
    if (i == k - d) {
      PutChar('.');
    }
    const int j = i - (k - length);  // index into whole, negative: padding zero
    PutChar(j >= 0 ? whole[j] : '0');
  }
  PlaceHardwareCursor();
}

char ReadKey() {
  uint8_t b = Console::ReadByte();
  ScanCodeReturned = false;
  if (ScanCodeFollows) {
    ScanCodeFollows = false;
    ScanCodeReturned = true;
    switch (b) {
      case 0x48:
        b = static_cast<uint8_t>(KeyUp);
        ScanCodeReturned = false;
        break;
      case 0x50:
        b = static_cast<uint8_t>(KeyDown);
        ScanCodeReturned = false;
        break;
      case 0x4B:
        b = static_cast<uint8_t>(KeyLeft);
        ScanCodeReturned = false;
        break;
      case 0x4D:
        b = static_cast<uint8_t>(KeyRight);
        ScanCodeReturned = false;
        break;
      case 0x49:
        b = static_cast<uint8_t>(KeyPageUp);
        ScanCodeReturned = false;
        break;
      case 0x51:
        b = static_cast<uint8_t>(KeyPageDown);
        ScanCodeReturned = false;
        break;
      default:
        break;
    }
  } else if (b == 0x00) {
    ScanCodeFollows = true;
  }
  return static_cast<char>(b);
}

bool LastKeyIsScanCode() { return ScanCodeReturned; }

void SetBright() { Attribute = AttrBright; }

void SetNormal() { Attribute = AttrNormal; }

void SetForeground(uint8_t c) { Attribute = static_cast<uint8_t>((Attribute & 0x70) | (c & 0x8F)); }

void SetBackground(uint8_t c) { Attribute = static_cast<uint8_t>((Attribute & 0x8F) | (c & 0x70)); }

uint8_t CurrentAttribute() { return Attribute; }

void Reset() {
  for (int w = 1; w < MaxWindows; ++w) {
    if (WindowTable[w] != nullptr) {
      delete[] WindowTable[w]->save;
      delete WindowTable[w];
      WindowTable[w] = nullptr;
    }
  }
  WindowTable[0] = &WholeScreen;
  WholeScreen = WindowRecord{0, 0, 81, 26, 1, 1, AttrNormal, nullptr};
  CurrentWindow = 0;
  TopWindow = 0;
  Initialised = false;
  Attribute = AttrNormal;
  CursorX = 1;
  CursorY = 1;
  Left = 1;
  Top = 1;
  Right = Console::Columns;
  Bottom = Console::Rows;
  ScanCodeFollows = false;
  ScanCodeReturned = false;
  CutAtEdge = false;
  PastEdge = false;
}

}  // namespace Screen
