// Dialogs: line editor, value fields, question and message boxes, and the
// file operations by base name and extension.
#include "screen/Dialogs.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/Hundredths.h"
#include "files/BaseName.h"
#include "screen/Menus.h"
#include "screen/Screen.h"
#include "screen/platform/Console.h"

namespace Dialogs {

namespace {

bool Initialised = false;

const MenuItem YesNoAnswers[2] = {"         Ja         ", "        Nein        "};
constexpr char YesNoHotKeys[] = "JN";
constexpr char ContinueLine[] = " Weiter mit ESC ";

constexpr size_t CardinalFieldLength = 5;
constexpr size_t FixedRealLength = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// name (at most FileNameLength characters, or up to its NUL) followed by ext, as the
// file is named on disk (UTF-8). The extension is never cut off: a cut name
// would make the two files of one long base name collide, or be saved under
// a name that is not found again.
std::string Compose(const char* name, const char* ext) {
  std::string s;
  if (name != nullptr) s.assign(name, strnlen(name, FileNameLength));
  return BaseName::PathOf(s, ext);
}

void YesNoReadKey(char& key) {
  do {
    key = Screen::ReadKey();
  } while (key == KeyLeft || key == KeyRight || key == KeyPageUp || key == KeyPageDown);
}

// The digit of a whole number e in 0..9, else "0".
char DigitOf(Real e) {
  return (e >= 0.0f && e <= 9.0f) ? static_cast<char>('0' + static_cast<int>(e)) : '0';
}

// The d.dd text of x, truncated (not rounded): the units digit from
// entier(x) (0 unless it is 0..9), the two decimals from the fraction.
void FixedRealTextOf(Real x, char (&text)[FixedRealLength]) {
  const Real e = std::floor(x);
  text[0] = DigitOf(e);
  text[1] = '.';
  // The hundredths of the fraction, counted in double precision with a
  // margin of a thousandth of a hundredth, so that a value typed into the
  // field (a sum of single-precision steps that may fall a little short of
  // the decimal) shows the same digits again.
  double hundredths = 0.0;
  if (std::isfinite(x)) {
    hundredths = std::floor((static_cast<double>(x) - static_cast<double>(e)) * 100.0 + 0.001);
  }
  if (!(hundredths >= 0.0)) hundredths = 0.0;
  if (hundredths > 99.0) hundredths = 99.0;
  const int n = static_cast<int>(hundredths);
  text[2] = static_cast<char>('0' + n / 10);
  text[3] = static_cast<char>('0' + n % 10);
}

// The value of the text, a non-digit counting as 0: the number that the
// network reads as exactly the typed hundredths (see Hundredths).
Real FixedRealValue(const char (&text)[FixedRealLength]) {
  auto digit = [](char c) { return IsDigit(c) ? c : '0'; };
  Real value = 0;
  Hundredths::ParseField({digit(text[0]), '.', digit(text[2]), digit(text[3])}, value);
  return value;
}

// The field editor behind both real fields: text already built, editing
// position p; returns the terminating key.
// On Esc the field shows `before` again, the text of the value kept.
char EditFixedRealText(char (&text)[FixedRealLength], int p,
                       const char (&before)[FixedRealLength]) {
  const uint16_t x0 = Screen::WhereX();
  const uint16_t y0 = Screen::WhereY();
  for (char c : text) Screen::Write(c);
  for (;;) {
    Screen::GotoXY(x0 + p, y0);
    const char key = Screen::ReadKey();
    if (Screen::LastKeyIsScanCode()) {
      continue;  // function keys, Del, Alt combinations: ignored
    }
    if (IsDigit(key)) {
      if (p != 1) {
        text[p] = key;
        Screen::Write(key);
      }
      if (p < 3) ++p;
    } else if (key == '.' && p == 1) {
      p = 2;
    } else if (key == KeyLeft && p > 0) {
      --p;
    } else if (key == KeyRight && p < 3) {
      ++p;
    } else if (key == KeyEscape) {
      Screen::GotoXY(x0, y0);
      for (char c : before) Screen::Write(c);
      Screen::GotoXY(x0 + p, y0);
      return key;
    } else if (key == KeyUp || key == KeyDown || key == KeyEnter) {
      return key;
    }
  }
}

}  // namespace

void InitDialogs() {
  if (Initialised) {
    return;
  }
  Initialised = true;
  Screen::InitScreen();
  Menus::InitMenus();
}

void EditLine(char* s, size_t n, char& key) {
  if (s == nullptr || n == 0) {
    key = KeyEscape;  // no room for any text
    return;
  }
  const uint16_t x0 = Screen::WhereX();
  const uint16_t y0 = Screen::WhereY();
  // The field keeps to the rest of the row: a longer text shows its end, the
  // part before the editing position.
  const size_t room = Screen::WindowWidth() >= x0 ? Screen::WindowWidth() - x0 + 1 : 1;
  const std::string original(s, n);  // every element, for Esc
  const size_t length = strnlen(s, n);
  size_t i = length;
  size_t shown = 0;  // cells of the field that show text
  // head: the text from its start (when the field is left), else the part
  // that ends at the editing position.
  auto draw = [&](bool head = false) {
    const size_t from = head || i < room ? 0 : i - room + 1;
    Screen::GotoXY(x0, y0);
    Screen::SetCutAtEdge(true);
    const size_t count = i - from < room ? i - from : room;
    for (size_t k = from; k < from + count; ++k) Screen::Write(s[k]);
    for (size_t k = count; k < shown; ++k) Screen::Write(' ');
    Screen::SetCutAtEdge(false);
    shown = count;
    Screen::GotoXY(static_cast<uint16_t>(x0 + count), y0);
  };
  draw();
  for (;;) {
    key = Screen::ReadKey();
    if (key == '\0') {
      // An extended key (cursor keys, function keys, Del ...) is no text:
      // both its codes are taken and nothing happens.
      (void)Screen::ReadKey();
      continue;
    }
    if (key == KeyBackspace) {
      if (i > 0) {
        --i;
        draw();
      }
    } else if (key == KeyEnter) {
      if (i < n) s[i] = '\0';  // a full text keeps its last character
      draw(true);
      return;
    } else if (key == KeyEscape) {
      // The edit is cancelled: the text and the field are as before.
      std::memcpy(s, original.data(), n);
      i = length;
      draw(true);
      return;
    } else if (static_cast<unsigned char>(key) < 0x20 || i == n) {
      Screen::Write(static_cast<char>(0x07));  // no text character, or no room left
    } else {
      s[i] = key;
      ++i;
      if (i == n) {  // the field became full
        draw(true);
        return;
      }
      draw();
    }
  }
}

void EditCardinal(uint16_t& n, char& key) {
  char field[CardinalFieldLength] = {};
  {
    char digits[CardinalFieldLength];
    size_t count = 0;
    uint16_t v = n;
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (size_t i = 0; i < count; ++i) field[i] = digits[count - 1 - i];
  }
  EditLine(field, key);
  if (key == KeyEscape) {
    return;
  }
  size_t i = 0;
  while (i < CardinalFieldLength && field[i] == ' ') ++i;
  uint32_t value = 0;
  for (; i < CardinalFieldLength && field[i] != '\0'; ++i) {
    if (!IsDigit(field[i])) {
      key = KeyEscape;
      return;
    }
    value = value * 10 + static_cast<uint32_t>(field[i] - '0');
    if (value > 65535) {
      key = KeyEscape;
      return;
    }
  }
  n = static_cast<uint16_t>(value);
}

void EditFixedReal(Real& x) {
  char text[FixedRealLength];
  FixedRealTextOf(x, text);
  char before[FixedRealLength];
  std::memcpy(before, text, sizeof before);
  if (EditFixedRealText(text, 0, before) != KeyEscape) {
    x = FixedRealValue(text);
  }
}

void EditFixedRealFrom(Real& x, char& key) {
  if (!IsDigit(key)) {
    return;
  }
  char text[FixedRealLength];
  FixedRealTextOf(x, text);
  char before[FixedRealLength];
  std::memcpy(before, text, sizeof before);
  text[0] = key;
  key = EditFixedRealText(text, 1, before);
  if (key != KeyEscape) {
    x = FixedRealValue(text);
  }
}

bool AskYesNo(uint16_t x, uint16_t y, const char* question, bool defaultYes) {
  void (*const rememberedReader)(char&) = Menus::MenuReadKey;
  Menus::MenuReadKey = YesNoReadKey;

  size_t length = question != nullptr ? std::strlen(question) : 0;
  if (length < 20) length = 20;
  const size_t right = x + length + 5;
  uint16_t selected = defaultYes ? 1 : 2;
  char key = '\0';
  const uint16_t remembered =
      Screen::EnterWindow(x, y, right > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(right),
                          static_cast<uint16_t>(y + 3), question != nullptr ? question : "");
  Menus::RunMenu(1, 1, 20, 1, 2, YesNoAnswers, YesNoHotKeys, true, true, selected, key);
  Screen::LeaveWindow(remembered);
  Menus::MenuReadKey = rememberedReader;
  return selected == 1;
}

void ShowMessage(uint16_t x, uint16_t y, const char* text) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length < 20) length = 20;
  const size_t right = x + length + 2;
  const uint16_t remembered =
      Screen::EnterWindow(x, y, right > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(right),
                          static_cast<uint16_t>(y + 3), "");
  Screen::GotoXY(1, 1);
  Screen::WriteString(text);
  Screen::GotoXY(1, 2);
  Screen::WriteString(ContinueLine);
  WaitForEscape();
  Screen::LeaveWindow(remembered);
}

void WaitForEscape() {
  // The scan code of an extended key is no Esc, whatever its value.
  while (Screen::ReadKey() != KeyEscape || Screen::LastKeyIsScanCode()) {
  }
}

void WaitForKey() {
  // An extended key is taken whole: its second code must not reach the
  // next reader.
  if (Screen::ReadKey() == '\0') {
    (void)Screen::ReadKey();
  }
}

std::string PathWithExtension(const char* name, const char* ext) { return Compose(name, ext); }

bool FileExists(const char* name, const char* ext) { return FileSys::Exists(Compose(name, ext)); }

void OpenWithExtension(FileSys::File& f, const char* name, const char* ext, bool create) {
  const std::string path = Compose(name, ext);
  if (create) {
    FileSys::OpenForSave(f, path);
  } else {
    FileSys::OpenExisting(f, path);
  }
}

void RenameWithExtension(const char* oldName, const char* newName, const char* ext, bool& done) {
  done = false;
  FileSys::File f;
  if (!FileSys::OpenExisting(f, Compose(oldName, ext))) {
    return;
  }
  FileSys::SetNewName(f, Compose(newName, ext));
  if (!FileSys::Close(f)) {
    return;
  }
  done = true;
}

void Reset() { Initialised = false; }

}  // namespace Dialogs
