// TermConsole: the console on a real terminal through ncursesw.
//
// The cell buffer is shown in the top-left 80 x 25 cells of the terminal.
// Drawing is lazy: the buffer goes out when the program waits for a key and,
// while it computes, at most every PresentInterval after output, so that a
// long run shows live progress without being slowed down by drawing.
//
// Signals: the termination signals only set a flag that the key wait acts
// on; the crash signals write a prepared reset sequence, restore the saved
// terminal modes and re-raise. No curses call happens inside a handler.
#define NCURSES_WIDECHAR 1
#include "screen/platform/TermConsole.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "base/CodePage.h"
#include "screen/platform/Console.h"

namespace TermConsole {

namespace {

constexpr long PresentIntervalNs = 40L * 1000 * 1000;
constexpr int KeyWaitMs = 100;
constexpr int DefaultEscDelayMs = 25;

constexpr char TooSmallNotice[] = "Fenster zu klein: Kelvaron braucht mindestens 80 x 25 Zeichen.";

enum class ColourMode { None, Eight, Sixteen };

bool Active = false;
bool AtExitRegistered = false;
bool Utf8 = false;
ColourMode Colours = ColourMode::None;
SCREEN* Term = nullptr;

// What is on the terminal now.
Console::Cell Shown[Console::Rows * Console::Columns];
bool ShownValid = false;
int ShownCursorColumn = 0;
int ShownCursorRow = 0;
bool ShowingNotice = false;
struct timespec LastPresent = {0, 0};

// Second byte of an extended key, -1 when none is waiting.
int QueuedByte = -1;

// Shared with the signal handlers.
volatile sig_atomic_t CursesActive = 0;
volatile sig_atomic_t PendingSignal = 0;
struct termios SavedTermios;
bool HaveTermios = false;
char ResetSequence[512];
size_t ResetLength = 0;

constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction PreviousTermination[4];
struct sigaction PreviousCrash[5];

// PC colour number (0..7) to curses colour.
constexpr short PcColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ASCII stand-ins for code page 437 80h..A5h in a terminal without UTF-8.
constexpr char LatinFallback[] = "CueaaaaceeeiiiAAE??ooouuyOU?????aiounN";

extern "C" void OnTerminationSignal(int sig) { PendingSignal = sig; }

extern "C" void OnCrashSignal(int sig) {
  if (CursesActive) {
    ssize_t ignored = write(STDOUT_FILENO, ResetSequence, ResetLength);
    (void)ignored;
    if (HaveTermios) {
      tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

long ElapsedNs(const struct timespec& since, const struct timespec& now) {
  return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
}

// Appends a terminfo string without its padding delays ($<..>).
void AppendCapability(const char* name) {
  char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) {
    return;
  }
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (ResetLength + 1 < sizeof ResetSequence) {
      ResetSequence[ResetLength++] = *p;
    }
  }
}

void PrepareResetSequence() {
  ResetLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  AppendCapability("rmcup");
  const char tail[] = "\r\n";
  for (const char* p = tail; *p != '\0' && ResetLength + 1 < sizeof ResetSequence; ++p) {
    ResetSequence[ResetLength++] = *p;
  }
}

// The dispositions the program started with (before curses adds its own),
// put back by RestoreSignals.
void SaveSignals() {
  for (int i = 0; i < 4; ++i) {
    sigaction(TerminationSignals[i], nullptr, &PreviousTermination[i]);
  }
  for (int i = 0; i < 5; ++i) {
    sigaction(CrashSignals[i], nullptr, &PreviousCrash[i]);
  }
}

// A termination signal that was ignored when the program started (as
// under nohup) stays ignored.
void InstallSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnTerminationSignal;
  for (int i = 0; i < 4; ++i) {
    if (PreviousTermination[i].sa_handler != SIG_IGN) {
      sigaction(TerminationSignals[i], &sa, nullptr);
    }
  }
  sa.sa_handler = OnCrashSignal;
  for (int i = 0; i < 5; ++i) {
    sigaction(CrashSignals[i], &sa, nullptr);
  }
}

void RestoreSignals() {
  for (int i = 0; i < 4; ++i) {
    sigaction(TerminationSignals[i], &PreviousTermination[i], nullptr);
  }
  for (int i = 0; i < 5; ++i) {
    sigaction(CrashSignals[i], &PreviousCrash[i], nullptr);
  }
}

void SetUpColours() {
  Colours = ColourMode::None;
  if (!has_colors() || start_color() == ERR) {
    return;
  }
  if (COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16) {
    Colours = ColourMode::Sixteen;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_pair(static_cast<short>(1 + bg * 16 + fg),
                  static_cast<short>(PcColour[fg & 7] + (fg & 8)), PcColour[bg]);
      }
    }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    // Pair bg * 8 + fg; pair 0 (black on black, which nothing shows) keeps
    // the terminal's default colours.
    Colours = ColourMode::Eight;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        if (bg * 8 + fg != 0) {
          init_pair(static_cast<short>(bg * 8 + fg), PcColour[fg], PcColour[bg]);
        }
      }
    }
  }
}

// Curses attributes and colour pair of a PC attribute byte.
void CursesAttributes(uint8_t attr, attr_t& attrs, short& pair) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  switch (Colours) {
    case ColourMode::Sixteen:
      pair = static_cast<short>(1 + bg * 16 + fg);
      break;
    case ColourMode::Eight:
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourMode::None:
      if (bg != 0) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  if (attr & 0x80) attrs |= A_BLINK;
}

// The character of a code page 437 byte in a terminal without UTF-8.
chtype AsciiOf(uint8_t ch) {
  if (ch >= 0x20 && ch <= 0x7E) return ch;
  if (ch >= 0x80 && ch <= 0xA5) return static_cast<unsigned char>(LatinFallback[ch - 0x80]);
  switch (ch) {
    case 0x00:
    case 0xFF:
      return ' ';
    case 0xB3:
    case 0xBA:
      return ACS_VLINE;
    case 0xC4:
    case 0xCD:
      return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
      return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
      return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
      return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return ACS_BLOCK;
    case 0xE1:
      return 's';
    case 0xF1:
      return ACS_PLMINUS;
    case 0xF8:
      return ACS_DEGREE;
    case 0xFE:
      return ACS_BULLET;
    default:
      return '?';
  }
}

void DrawCell(int column, int row, const Console::Cell& cell) {
  attr_t attrs;
  short pair;
  CursesAttributes(cell.attr, attrs, pair);
  if (Utf8) {
    const char32_t u = cell.ch == 0x00 ? U' ' : CodePage::Cp437ToUnicode(cell.ch);
    wchar_t text[2] = {static_cast<wchar_t>(u), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, column - 1, &cc);
  } else {
    mvaddch(row - 1, column - 1, AsciiOf(cell.ch) | attrs | COLOR_PAIR(pair));
  }
}

// Key sequences that terminals (or terminal multiplexers) send besides the
// ones their terminfo entry names: taken where the entry leaves them free.
void DefineExtraKeys() {
  static const struct {
    const char* sequence;
    int code;
  } extra[] = {
      {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},
      {"\033[8~", KEY_END},    {"\033[H", KEY_HOME},   {"\033[F", KEY_END},
      {"\033OH", KEY_HOME},    {"\033OF", KEY_END},    {"\033[2~", KEY_IC},
      {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
      {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},
      {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},   {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)},
  };
  for (const auto& k : extra) {
    if (key_defined(k.sequence) == 0) {
      define_key(k.sequence, k.code);
    }
  }
}

// One key of the terminal, as wget_wch reports it (OK with a character,
// KEY_CODE_YES with a curses key code, ERR). Under a locale without UTF-8
// the keys are read byte by byte: curses would gather the bytes of a
// character the locale cannot read (UTF-8 from the terminal in the C
// locale) together with the keys after it and drop them all.
int ReadInput(wint_t& wc) {
  if (Utf8) return wget_wch(stdscr, &wc);
  const int c = wgetch(stdscr);
  if (c == ERR) return ERR;
  wc = static_cast<wint_t>(c);
  return c >= KEY_MIN ? KEY_CODE_YES : OK;
}

// Gives back a key read with ReadInput; the next ReadInput returns it.
void Unread(int r, wint_t wc) {
  if (r == KEY_CODE_YES || !Utf8) {
    ungetch(static_cast<int>(wc));
  } else {
    unget_wch(static_cast<wchar_t>(wc));
  }
}

// After a byte that the locale's character set cannot read: the bytes of
// the same UTF-8 character that are already waiting (80h..BFh) go with it,
// so that one character is refused once and the key after it is kept.
void SkipContinuationBytes() {
  wtimeout(stdscr, 0);
  for (int i = 0; i < 3; ++i) {
    wint_t wc = 0;
    const int r = ReadInput(wc);
    if (r == ERR) break;
    if (r != OK || wc < 0x80 || wc > 0xBF) {
      Unread(r, wc);
      break;
    }
  }
  wtimeout(stdscr, KeyWaitMs);
}

// Called after an Esc: when more bytes follow at once, they are the rest of
// an escape sequence for a key curses does not know; it is read and
// dropped (TRUE). Anything else is left to be read next.
bool SkipUnknownSequence() {
  wtimeout(stdscr, 0);
  wint_t wc = 0;
  int r = ReadInput(wc);
  bool skipped = false;
  if (r == OK && (wc == L'[' || wc == L'O')) {
    skipped = true;
    const bool csi = wc == L'[';
    for (int i = 0; i < 32; ++i) {
      r = ReadInput(wc);
      if (r != OK || !csi || (wc >= 0x40 && wc <= 0x7E)) {
        break;  // SS3 takes one character; a control sequence ends at its final byte
      }
      if (wc < 0x20 || wc > 0x3F) {
        Unread(r, wc);
        break;
      }
    }
  } else if (r == OK || r == KEY_CODE_YES) {
    Unread(r, wc);
  }
  wtimeout(stdscr, KeyWaitMs);
  return skipped;
}

// Called after an Esc that began no escape sequence: a letter or digit that
// came with it at once makes an Alt combination (the terminal sends Alt+D
// as Esc, d). Returns its PC scan code, taking the letter, or -1 (nothing
// taken).
int AltScanCode() {
  // Scan codes of the letters A..Z, and of the digits 1..9, 0 with Alt.
  static const uint8_t Letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  wtimeout(stdscr, 0);
  wint_t wc = 0;
  const int r = ReadInput(wc);
  wtimeout(stdscr, KeyWaitMs);
  if (r == ERR) return -1;
  if (r == OK) {
    if (wc >= L'a' && wc <= L'z') return Letters[wc - L'a'];
    if (wc >= L'A' && wc <= L'Z') return Letters[wc - L'A'];
    if (wc >= L'1' && wc <= L'9') return 0x78 + static_cast<int>(wc - L'1');
    if (wc == L'0') return 0x81;
  }
  Unread(r, wc);
  return -1;
}

bool TooSmall() { return LINES < Console::Rows || COLS < Console::Columns; }

void Present() {
  if (!Active) {
    return;
  }
  clock_gettime(CLOCK_MONOTONIC_COARSE, &LastPresent);
  if (TooSmall()) {
    if (!ShowingNotice) {
      ShowingNotice = true;
      ShownValid = false;
      erase();
      attrset(A_NORMAL);
      mvaddstr(0, 0, TooSmallNotice);  // wraps at the terminal's width
      refresh();
    }
    return;
  }
  if (ShowingNotice) {
    ShowingNotice = false;
    ShownValid = false;
    erase();
  }
  bool changed = false;
  for (int r = 1; r <= Console::Rows; ++r) {
    for (int c = 1; c <= Console::Columns; ++c) {
      const int i = (r - 1) * Console::Columns + (c - 1);
      const Console::Cell& cell = Console::Video[i];
      if (!ShownValid || cell.ch != Shown[i].ch || cell.attr != Shown[i].attr) {
        DrawCell(c, r, cell);
        Shown[i] = cell;
        changed = true;
      }
    }
  }
  ShownValid = true;
  if (changed || ShownCursorColumn != Console::CursorColumn ||
      ShownCursorRow != Console::CursorRow) {
    ShownCursorColumn = Console::CursorColumn;
    ShownCursorRow = Console::CursorRow;
    move(ShownCursorRow - 1, ShownCursorColumn - 1);
    refresh();
  }
}

void Resized() {
  ShownValid = false;
  ShowingNotice = false;
  erase();
}

[[noreturn]] void EndOnSignal(int sig) {
  PendingSignal = 0;
  if (Console::TerminationHook != nullptr) {
    Console::TerminationHook(sig);
  }
  Stop();
  std::exit(128 + sig);
}

// The PC scan code of a curses function key, -1 when it has none.
int ScanCodeOf(int key) {
  switch (key) {
    case KEY_UP:
      return 0x48;
    case KEY_DOWN:
      return 0x50;
    case KEY_LEFT:
      return 0x4B;
    case KEY_RIGHT:
      return 0x4D;
    case KEY_PPAGE:
    case KEY_A3:
      return 0x49;
    case KEY_NPAGE:
    case KEY_C3:
      return 0x51;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return 0x47;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return 0x4F;
    case KEY_B2:
      return 0x4C;
    case KEY_IC:
      return 0x52;
    case KEY_DC:
      return 0x53;
    case KEY_F(11):
      return 0x85;
    case KEY_F(12):
      return 0x86;
    default:
      break;
  }
  if (key >= KEY_F(1) && key <= KEY_F(10)) {
    return 0x3B + (key - KEY_F(1));
  }
  return -1;
}

// Turns one key of the terminal into DOS key bytes. Returns FALSE for a key
// that has no code.
bool TranslateKey(bool functionKey, wint_t wc, int& first, int& second) {
  second = -1;
  if (functionKey) {
    if (wc == KEY_ENTER) {
      first = 0x0D;
      return true;
    }
    if (wc == KEY_BACKSPACE) {
      first = 0x08;
      return true;
    }
    const int scan = ScanCodeOf(static_cast<int>(wc));
    if (scan < 0) return false;
    first = 0x00;
    second = scan;
    return true;
  }
  if (wc == L'\r' || wc == L'\n') {
    first = 0x0D;
    return true;
  }
  if (wc == 0x7F || wc == 0x08) {
    first = 0x08;
    return true;
  }
  if (wc == 0) return false;  // would read as the prefix of an extended key
  if (wc < 0x80) {
    first = static_cast<int>(wc);
    return true;
  }
  if (!Utf8) {
    // A byte of the locale's single-byte character set (ReadInput).
    const wint_t u = wc <= 0xFF ? btowc(static_cast<int>(wc)) : WEOF;
    if (u == WEOF) return false;
    wc = u;
  }
  // A character of the code page; its graphic characters for control codes
  // are not taken, they would act as those codes.
  const int b = CodePage::UnicodeToCp437(static_cast<char32_t>(wc));
  if (b < 0x80) return false;
  first = b;
  return true;
}

// TRUE when the terminal has gone (closed, hung up): no key can come any
// more. A read that only timed out leaves it there.
bool TerminalGone() {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;
  return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

uint8_t TermReadByte() {
  if (!Active) {
    return 0x1B;  // the terminal is given back: nothing more is read
  }
  Present();
  if (QueuedByte >= 0) {
    const uint8_t b = static_cast<uint8_t>(QueuedByte);
    QueuedByte = -1;
    return b;
  }
  for (;;) {
    if (PendingSignal != 0) {
      EndOnSignal(PendingSignal);
    }
    Present();
    wint_t wc = 0;
    const int r = ReadInput(wc);
    if (r == ERR) {
      // A terminal that has gone ends the program as its SIGHUP would, also
      // where that signal is ignored (nohup), instead of waiting for ever.
      if (TerminalGone()) EndOnSignal(SIGHUP);
      continue;  // timeout or interrupted: look at the signal flag again
    }
    const bool functionKey = r == KEY_CODE_YES;
    if (functionKey && wc == KEY_RESIZE) {
      Resized();
      continue;
    }
    if (!functionKey && wc == 0x1B) {
      if (SkipUnknownSequence()) {
        beep();
        continue;
      }
      const int alt = AltScanCode();
      if (alt >= 0) {
        if (TooSmall()) continue;
        QueuedByte = alt;  // an extended key: 00h, then the scan code
        return 0x00;
      }
    }
    if (TooSmall()) {
      continue;  // nothing can be seen: keys are not taken
    }
    int first = 0, second = -1;
    if (TranslateKey(functionKey, wc, first, second)) {
      QueuedByte = second;
      return static_cast<uint8_t>(first);
    }
    if (!Utf8 && !functionKey && wc >= 0x80 && wc <= 0xFF && btowc(static_cast<int>(wc)) == WEOF) {
      SkipContinuationBytes();
    }
    beep();
  }
}

void TermBell() {
  if (Active) beep();
}

// Called after every output operation, so it must cost next to nothing: a
// learning step takes a few hundred nanoseconds and writes twice. The clock
// is read only on every 16th call, and the coarse clock (a few milliseconds'
// resolution, ample for the interval) is the cheap one.
void TermOutputDone() {
  if (!Active) {
    return;
  }
  static unsigned calls = 0;
  if ((++calls & 15u) != 0) {
    return;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  if (ElapsedNs(LastPresent, now) >= PresentIntervalNs) {
    Present();
  }
}

// Prints a message of code page 437 text to standard error.
void PrintMessage(const char* message) {
  if (message == nullptr || message[0] == '\0') {
    return;
  }
  for (const char* p = message; *p != '\0'; ++p) {
    const uint8_t b = static_cast<uint8_t>(*p);
    if (b < 0x80 || !Utf8) {
      std::fputc(b < 0x80 ? b : '?', stderr);
      continue;
    }
    char utf8[CodePage::MaxUtf8Length];
    std::fwrite(utf8, 1, CodePage::EncodeUtf8(CodePage::Cp437ToUnicode(b), utf8), stderr);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

[[noreturn]] void TermTerminate(int code, const char* message) {
  Stop();
  PrintMessage(message);
  std::exit(code);
}

void StopAtExit() { Stop(); }

}  // namespace

bool Start() {
  if (Active) {
    return true;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("Kelvaron braucht ein Terminal: Ein- und Ausgabe duerfen nicht umgeleitet sein.\n",
               stderr);
    return false;
  }
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  Utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  HaveTermios = tcgetattr(STDIN_FILENO, &SavedTermios) == 0;
  SaveSignals();

  Term = newterm(nullptr, stdout, stdin);
  if (Term == nullptr) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "Das Terminal \"%s\" kann nicht benutzt werden.\n",
                 term != nullptr ? term : "");
    return false;
  }
  set_term(Term);
  if (std::getenv("ESCDELAY") == nullptr) {
    set_escdelay(DefaultEscDelayMs);
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  DefineExtraKeys();
  wtimeout(stdscr, KeyWaitMs);
  SetUpColours();
  curs_set(1);
  PrepareResetSequence();

  Active = true;
  CursesActive = 1;
  ShownValid = false;
  ShowingNotice = false;
  ShownCursorColumn = 0;
  ShownCursorRow = 0;
  QueuedByte = -1;
  LastPresent = {0, 0};
  InstallSignals();
  if (!AtExitRegistered) {
    AtExitRegistered = true;
    std::atexit(StopAtExit);
  }
  Console::SetBackend({TermReadByte, TermBell, TermOutputDone, TermTerminate});
  return true;
}

void Stop() {
  if (!Active) {
    return;
  }
  Active = false;
  CursesActive = 0;
  endwin();
  RestoreSignals();
}

}  // namespace TermConsole

// The terminal database (setupterm, tigetstr) last: its header defines
// macros with the plain names of the capabilities (columns, lines, bell),
// which would clash with every name above.
#include <term.h>

namespace TermConsole {

bool TerminalUsable() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return true;  // refused later
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    std::fputs(
        "kelvaron: Die Umgebungsvariable TERM ist nicht gesetzt; ohne sie kann\n"
        "Kelvaron das Terminal nicht steuern (zum Beispiel: TERM=xterm-256color).\n",
        stderr);
    return false;
  }
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    std::fprintf(stderr,
                 "kelvaron: Der Terminaltyp \"%s\" (TERM) ist unbekannt; Kelvaron braucht\n"
                 "einen Vollbild-Terminaltyp (zum Beispiel: TERM=xterm-256color).\n",
                 CodePage::Escaped(term).c_str());
    return false;
  }
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) {
    std::fprintf(stderr,
                 "kelvaron: Das Terminal \"%s\" (TERM) kann den Cursor nicht setzen;\n"
                 "Kelvaron braucht einen Vollbild-Terminaltyp (zum Beispiel:\n"
                 "TERM=xterm-256color).\n",
                 CodePage::Escaped(term).c_str());
    return false;
  }
  return true;
}

}  // namespace TermConsole
